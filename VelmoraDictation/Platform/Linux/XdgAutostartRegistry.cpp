/*
 * Registers the application for start at login by keeping one desktop entry in the autostart
 * folder. Registering, unregistering and querying all pass through ensureDirectory() before they
 * touch the entry, so a folder that fails its checks stops them. Writing and reading share one
 * quoting scheme: execValue() builds the Exec value and programFromExec() reverses it, and
 * isRegistered() compares the result with this executable's path. No state is cached, so each
 * query reflects the file as it is on disk.
 */
#include "XdgAutostartRegistry.h"

#include "BuildSettings.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell {
namespace {

// Upper bound in bytes handed to the read in isRegistered().
constexpr qint64 largestEntry = 64 * 1024;

// Characters that force quoting of an Exec argument.
const QString reservedCharacters = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
// Characters backslashed inside a quoted Exec argument.
const QString quotedEscapes = QStringLiteral("\"`$\\");

// The escapes of every string value, applied after the Exec quoting.
QString escapeString(const QString &text)
{
    // A single pass over the input, so backslashes added here are not escaped a second time.
    QString escaped;
    for (const QChar character : text) {
        if (character == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (character == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else if (character == QLatin1Char('\t'))
            escaped += QStringLiteral("\\t");
        else if (character == QLatin1Char('\r'))
            escaped += QStringLiteral("\\r");
        else
            escaped += character;
    }
    return escaped;
}

// Reverses escapeString(). An unknown escape or a lone backslash at the end makes the whole value
// invalid instead of being passed through.
std::optional<QString> unescapeString(const QString &text)
{
    QString plain;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text.at(index);
        if (character != QLatin1Char('\\')) {
            plain += character;
            continue;
        }
        if (++index == text.size())
            return std::nullopt;
        switch (text.at(index).unicode()) {
        case '\\':
            plain += QLatin1Char('\\');
            break;
        case 'n':
            plain += QLatin1Char('\n');
            break;
        case 't':
            plain += QLatin1Char('\t');
            break;
        case 'r':
            plain += QLatin1Char('\r');
            break;
        // Accepted on reading although escapeString() leaves spaces as they are.
        case 's':
            plain += QLatin1Char(' ');
            break;
        default:
            return std::nullopt;
        }
    }
    return plain;
}

// The value of `key` in the [Desktop Entry] group, unescaped no further.
std::optional<QString> entryValue(const QString &entry, const QString &key)
{
    // Keys before the first group header, or in other groups such as desktop actions, are ignored.
    // The first match in the main group wins.
    bool inMainGroup = false;
    for (const QString &line : entry.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line.trimmed() == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A position of 0 would mean an empty key and -1 no "=" at all; neither is an entry.
        if (inMainGroup && equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

} // namespace

XdgAutostartRegistry::XdgAutostartRegistry(QString executablePath, QString autostartDirectory)
    : m_executablePath(std::move(executablePath))
    , m_autostartDirectory(std::move(autostartDirectory))
{
}

QString XdgAutostartRegistry::defaultDirectory()
{
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = !configHome.isEmpty() && QDir::isAbsolutePath(configHome)
        ? configHome
        : QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

QString XdgAutostartRegistry::entryFileName()
{
    return QString::fromUtf8(BuildSettings::applicationIdentifier) + QStringLiteral(".desktop");
}

QString XdgAutostartRegistry::directory() const
{
    // Looked up at each call, so without an explicit directory a changed environment takes effect
    // at once.
    return m_autostartDirectory.isEmpty() ? defaultDirectory() : m_autostartDirectory;
}

QString XdgAutostartRegistry::entryPath() const
{
    return directory() + QLatin1Char('/') + entryFileName();
}

void XdgAutostartRegistry::ensureDirectory() const
{
    // The folder is shared with every other autostarted program, so its mode
    // is left alone; it only has to be a real directory of ours.
    const QString path = directory();
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status { };
    // lstat() reports a link itself and not its target, which the symbolic link check below
    // depends on.
    if (::lstat(encoded.constData(), &status) != 0) {
        if (errno != ENOENT)
            throw FileError(path, QStringLiteral("cannot be inspected"), errno);
        // Only the parents are made here; the folder itself is left to mkdir() so that it gets
        // mode 0700.
        if (!QDir().mkpath(QFileInfo(path).path()))
            throw FileError(path, QStringLiteral("parent folder cannot be created"), EACCES);
        // EEXIST means something appeared at the path since the first lstat(). The second lstat()
        // fetches its status, so it goes through the same checks as a folder found at the start.
        if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
            throw FileError(path, QStringLiteral("cannot be created"), errno);
        if (::lstat(encoded.constData(), &status) != 0)
            throw FileError(path, QStringLiteral("cannot be inspected"), errno);
    }
    if (S_ISLNK(status.st_mode))
        throw FileError(path, QStringLiteral("is a symbolic link"), ELOOP);
    if (!S_ISDIR(status.st_mode))
        throw FileError(path, QStringLiteral("is not a directory"), ENOTDIR);
    if (status.st_uid != ::getuid())
        throw FileError(path, QStringLiteral("belongs to another user"), EPERM);
}

void XdgAutostartRegistry::registerApplication()
{
    if (m_executablePath.isEmpty() || !QDir::isAbsolutePath(m_executablePath))
        throw FileError(m_executablePath, QStringLiteral("is not an absolute executable path"), EINVAL);
    ensureDirectory();
    // The three values are filled in by one arg() call, which replaces the markers in a single
    // pass. Chained calls would also substitute a "%2" that came in with the path.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Velmora Vrell\n"
                                         "Exec=%1\n"
                                         "Icon=%2\n"
                                         "StartupWMClass=%3\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execValue(m_executablePath), QString::fromUtf8(BuildSettings::applicationIdentifier),
                                   QString::fromUtf8(BuildSettings::executableName));
    // Written in the folder ensureDirectory() checked, opened without following a link.
    PrivateFiles::writeAtomically(entryPath(), entry.toUtf8(), directory());
}

void XdgAutostartRegistry::unregisterApplication()
{
    // Also creates the folder when it is missing, so removal runs against a checked directory.
    ensureDirectory();
    PrivateFiles::remove(entryPath());
}

bool XdgAutostartRegistry::isRegistered() const
{
    std::optional<QByteArray> bytes;
    try {
        ensureDirectory();
        bytes = PrivateFiles::read(entryPath(), largestEntry);
    } catch (const FileError &) {
        // A folder that is refused or an entry that cannot be read counts as not registered; the
        // caller sees no exception.
        return false;
    }
    if (!bytes)
        return false;
    const QString entry = QString::fromUtf8(*bytes);
    // A missing key yields no value and so equals neither text: only an explicit "true" or "false"
    // here turns the entry off.
    if (entryValue(entry, QStringLiteral("Hidden")) == QStringLiteral("true")
        || entryValue(entry, QStringLiteral("X-GNOME-Autostart-enabled")) == QStringLiteral("false"))
        return false;
    const auto exec = entryValue(entry, QStringLiteral("Exec"));
    // The paths are compared as text, so an entry left by an executable at another location counts
    // as not registered.
    return exec && programFromExec(*exec) == m_executablePath;
}

// Applies two layers in order, Exec quoting and then the string escapes. For the path /opt/a $b,
// quoting gives "/opt/a \$b" and the string layer doubles the backslash: "/opt/a \\$b".
QString XdgAutostartRegistry::execValue(const QString &program)
{
    QString argument;
    // A percent sign is no reserved character but forces quotes here too. An empty program becomes
    // a pair of quotes, so that it remains one argument.
    const bool needsQuotes = program.isEmpty() || std::any_of(program.begin(), program.end(), [](QChar character) {
                                 return reservedCharacters.contains(character) || character == QLatin1Char('%');
                             });
    for (const QChar character : program) {
        if (character == QLatin1Char('%'))
            argument += QStringLiteral("%%");
        else if (needsQuotes && quotedEscapes.contains(character))
            argument += QLatin1Char('\\') + character;
        else
            argument += character;
    }
    if (needsQuotes)
        argument = QLatin1Char('"') + argument + QLatin1Char('"');
    return escapeString(argument);
}

// Peels the layers off in the reverse order of execValue(): string escapes first, then the quotes
// and their backslashes.
std::optional<QString> XdgAutostartRegistry::programFromExec(const QString &value)
{
    const auto unescaped = unescapeString(value);
    if (!unescaped || unescaped->isEmpty())
        return std::nullopt;
    const QString &text = *unescaped;
    const bool quoted = text.startsWith(QLatin1Char('"'));
    // The size check rejects a value that is a single quote mark, which would otherwise serve as
    // both its opening and its closing quote.
    if (quoted && (text.size() < 2 || !text.endsWith(QLatin1Char('"'))))
        return std::nullopt;
    const QString body = quoted ? text.mid(1, text.size() - 2) : text;
    QString program;
    for (qsizetype index = 0; index < body.size(); ++index) {
        const QChar character = body.at(index);
        if (character == QLatin1Char('%')) {
            if (++index == body.size() || body.at(index) != QLatin1Char('%'))
                return std::nullopt; // a field code: not our entry
            program += QLatin1Char('%');
        } else if (quoted && character == QLatin1Char('\\')) {
            // A backslash at the end of the body means the last quote was itself escaped, so the
            // argument was never closed.
            if (++index == body.size() || !quotedEscapes.contains(body.at(index)))
                return std::nullopt;
            program += body.at(index);
        } else if (quoted && quotedEscapes.contains(character)) {
            // A bare quote inside the body ends the argument early, as in "/opt/a" "b", where more
            // than one argument follows.
            return std::nullopt;
        } else if (!quoted && reservedCharacters.contains(character)) {
            // An unquoted space separates arguments, so /opt/a --hidden is rejected and not cut
            // down to its first word.
            return std::nullopt;
        } else {
            program += character;
        }
    }
    return program;
}

} // namespace vrell

/*
 * Runs one command-line flag to completion and returns the process exit code: 0 when the command
 * finished, 1 when its report or fetch threw, 2 for a flag it refuses. Results go to the output
 * stream and failures to the error stream, both supplied by the caller. The self-test returns its
 * own code and can call back into the doctor command.
 */
#include "CLI.h"

#include "App/DoctorReport.h"
#include "App/SelfTest.h"
#include "JsonWriter.h"
#include "RunBlocking.h"
#include "Support/Updater.h"

#include <exception>

namespace vrell {

CLI::CLI(std::ostream &out, std::ostream &err, QString feedOrigin)
    : m_out(out)
    , m_err(err)
    , m_feedOrigin(std::move(feedOrigin))
{
}

// Only the first argument counts, and any "--" prefix matches, so a mistyped flag still reaches
// run() and ends with code 2.
bool CLI::handles(const QStringList &arguments)
{
    return !arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--"));
}

int CLI::run(const QStringList &arguments)
{
    // first() must not be called on an empty list.
    if (arguments.isEmpty()) {
        m_err << "unknown flag " << std::endl;
        return 2;
    }
    const QString &flag = arguments.first();
    if (developmentCommands.contains(flag)) {
        m_err << "This command is only available in development builds. Sign in to Velmora Vrell to dictate."
              << std::endl;
        return 2;
    }
    if (flag == QLatin1String("--version")) {
        m_out << Updater::currentVersion().toStdString() << std::endl;
        return 0;
    }
    if (flag == QLatin1String("--doctor"))
        return doctor();
    if (flag == QLatin1String("--selftest"))
        return selfTest();
    if (flag == QLatin1String("--update-check"))
        return updateCheck();
    m_err << "unknown flag " << flag.toStdString() << std::endl;
    return 2;
}

int CLI::doctor()
{
    // The report is built in full before anything is printed, so an exception leaves no partial
    // JSON on the output.
    QByteArray json;
    try {
        json = JsonWriter::write(DoctorReport::gather().toJson(), JsonWriter::Layout::Pretty);
    } catch (const std::exception &error) {
        m_err << "The doctor report could not be made: " << error.what() << std::endl;
        return 1;
    }
    m_out << json.toStdString();
    if (!json.endsWith('\n'))
        m_out << '\n';
    m_out.flush();
    return 0;
}

int CLI::selfTest()
{
    return SelfTest(m_out, [this] { return doctor(); }).run();
}

int CLI::updateCheck()
{
    Updater::Release release;
    try {
        release = runBlocking(Updater::fetchLatestRelease(m_feedOrigin));
    } catch (...) {
        m_err << "Couldn’t check for Velmora Vrell updates. Check your connection and try again." << std::endl;
        return 1;
    }
    const std::string version = release.version.toStdString();
    const QString running = Updater::currentVersion();
    // An equal or newer running version counts as up to date: 1.3.0 against a released 1.2.0 is
    // not less, so nothing is offered.
    if (!Updater::semverLess(running, release.version)) {
        m_out << "Velmora Vrell " << running.toStdString() << " is up to date." << std::endl;
    } else if (Updater::isCompatible(release, Updater::runningSystemVersion())) {
        m_out << "Velmora Vrell " << version << " is available: " << release.downloadURL.toString().toStdString()
              << '\n'
              << "Quit Vrell, replace it in Applications, then reopen it." << std::endl;
    } else {
        m_out << "Velmora Vrell " << version << " requires macOS " << release.minimumSystemVersion.toStdString()
              << " or later." << std::endl;
    }
    // An update this system cannot run still gives 0, because the check itself succeeded.
    return 0;
}

} // namespace vrell

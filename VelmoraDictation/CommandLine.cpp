/*
 * Prints the version to the output stream with status 0, and answers any other flag on the error
 * stream with status 2; handles() tells beforehand whether the arguments belong here.
 */
#include "CommandLine.h"

#include "BuildSettings.h"

namespace vrell {

CommandLine::CommandLine(std::ostream &out, std::ostream &err)
    : m_out(out)
    , m_err(err)
{
}

bool CommandLine::handles(const QStringList &arguments)
{
    return !arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--"));
}

int CommandLine::run(const QStringList &arguments)
{
    const QString flag = arguments.value(0);
    if (flag == QLatin1String("--version")) {
        m_out << BuildSettings::applicationVersion << '\n';
        return 0;
    }
    m_err << "unknown flag " << flag.toStdString() << '\n';
    return 2;
}

} // namespace vrell

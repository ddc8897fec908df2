#pragma once

#include <QStringList>
#include <optional>
#include <ostream>

namespace vrell {

// The command-line branch of the process: a first argument beginning with
// "--" is answered here and the process exits with the status given.
class CommandLine {
public:
    CommandLine(std::ostream &out, std::ostream &err);

    static bool handles(const QStringList &arguments);
    // `arguments` excludes the program name.
    int run(const QStringList &arguments);

private:
    std::ostream &m_out;
    std::ostream &m_err;
};

} // namespace vrell

#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

namespace vrell {

// The executable's diagnostic mode, chosen when the first argument begins
// with "--": the version, the doctor report, the self-test and the update
// check. Commands that would record, transcribe or type are refused. It
// takes no lock, so it runs beside the application.
class CLI {
public:
    static inline const QStringList developmentCommands{QStringLiteral("--transcribe"),
                                                        QStringLiteral("--transcribe-live"),
                                                        QStringLiteral("--simulate-hold"), QStringLiteral("--inject")};

    // `feedOrigin` is where the update check looks (the product site's).
    CLI(std::ostream &out, std::ostream &err, QString feedOrigin);

    static bool handles(const QStringList &arguments);

    // `arguments` without the program path; only the first is read. Needs a
    // QCoreApplication. Returns the exit status.
    int run(const QStringList &arguments);

    int doctor();
    int selfTest();
    int updateCheck();

private:
    std::ostream &m_out;
    std::ostream &m_err;
    QString m_feedOrigin;
};

} // namespace vrell

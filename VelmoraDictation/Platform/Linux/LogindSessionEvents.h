#pragma once

#include "Platform/SessionEvents.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

namespace vrell {

// logind on the system bus (the manager's PrepareForSleep, the session's
// Lock and Unlock and its Active property) and the screen saver's
// ActiveChanged on the session bus.
class LogindSessionEvents final : public SessionEvents {
    Q_OBJECT

public:
    explicit LogindSessionEvents(QObject *parent = nullptr);

    void start() override;

private slots:
    void prepareForSleep(bool start);
    void sessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void screenSaverActiveChanged(bool active);

private:
    QString sessionPath() const;

    bool m_started = false;
};

} // namespace vrell

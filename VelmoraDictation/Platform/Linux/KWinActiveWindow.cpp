#include "KWinActiveWindow.h"

#include "KWinScripting.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QPointer>
#include <QUuid>

namespace vrell {

namespace {

constexpr int callTimeout = 5000;

// Each object its own path and script: tests and account switches make more than one.
QString newPath()
{
    return QStringLiteral("/org/velmora/Vrell/ActiveWindow/") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

KWinActiveWindow::KWinActiveWindow(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_path(newPath())
{
    m_pluginName = QStringLiteral("velmora-vrell-active-window-") + m_path.section(QLatin1Char('/'), -1);
    if (!m_bus.isConnected() || !m_bus.interface())
        return;
    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(QString::fromLatin1(KWinScripting::service));
    if (!owner.isValid() || owner.value().isEmpty())
        return;
    m_compositor = owner.value();
    m_receiver = new ActiveWindowReceiver(m_compositor, m_activations);
    m_receiver->moveToThread(&m_thread);
    // Queued to this object's thread, in the order received.
    connect(m_receiver, &ActiveWindowReceiver::received, this, &KWinActiveWindow::receive);
    m_thread.setObjectName(QStringLiteral("KWinActiveWindow"));
    m_thread.start();
    // The bus delivers each call on the receiver's thread.
    if (!m_bus.registerObject(m_path, m_receiver, QDBusConnection::ExportScriptableSlots))
        return;
    m_activations.setArrivalsAwaiter(
        [this] { awaitArrivals(); },
        [this](QObject *context, std::function<void()> then) { afterArrivals(context, std::move(then)); });
    load();
}

KWinActiveWindow::~KWinActiveWindow()
{
    if (m_compositor.isEmpty())
        return;
    m_bus.unregisterObject(m_path);
    if (m_isLoaded) {
        m_bus.call(KWinScripting::unload(m_pluginName), QDBus::Block, callTimeout);
    }
    m_thread.quit();
    m_thread.wait();
    delete m_receiver;
}

QString KWinActiveWindow::script(const QString &service, const QString &path)
{
    // Plasma 6 names the signal windowActivated and the active window
    // activeWindow, Plasma 5 clientActivated and activeClient; the process
    // and the window's identifier go as text, which every version passes on
    // as it is. The window active as the script starts is told at once, so
    // that a recording begun before the first switch knows its window.
    return QStringLiteral("(function () {\n"
                          "    var report = function (window) {\n"
                          "        callDBus(\"%1\", \"%2\", \"org.velmora.Vrell.ActiveWindow\", \"windowActivated\",\n"
                          "                 window ? String(window.pid) : \"0\",\n"
                          "                 window ? String(window.internalId) : \"\");\n"
                          "    };\n"
                          "    if (workspace.windowActivated) {\n"
                          "        workspace.windowActivated.connect(report);\n"
                          "        report(workspace.activeWindow);\n"
                          "    } else {\n"
                          "        workspace.clientActivated.connect(report);\n"
                          "        report(workspace.activeClient);\n"
                          "    }\n"
                          "})();\n")
        .arg(service, path);
}

void KWinActiveWindow::awaitArrivals() const
{
    // The compositor answers on its main thread, which gave every word of a
    // switch before: the bus brings the answer behind them, and the receiving
    // thread, handed each in turn, has counted them before a hop queued now.
    m_bus.call(KWinScripting::isLoaded(m_pluginName), QDBus::Block, callTimeout);
    QMetaObject::invokeMethod(
        m_receiver, [] {}, Qt::BlockingQueuedConnection);
}

void KWinActiveWindow::afterArrivals(QObject *context, std::function<void()> then)
{
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(KWinScripting::isLoaded(m_pluginName), callTimeout),
                                                this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, context = QPointer(context), then = std::move(then)] {
                watcher->deleteLater();
                // Through the receiving thread, behind each word it has yet to
                // count and hand on here.
                QMetaObject::invokeMethod(m_receiver, [this, context, then] {
                    QMetaObject::invokeMethod(this, [context, then] {
                        if (context)
                            then();
                    });
                });
            });
}

void KWinActiveWindow::load()
{
    if (!m_scriptFile.open())
        return;
    m_scriptFile.write(script(m_bus.baseService(), m_path).toUtf8());
    m_scriptFile.flush();
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(KWinScripting::load(m_scriptFile.fileName(), m_pluginName), callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<int> reply = *watcher;
        if (reply.isError() || reply.value() < 0)
            return;
        m_isLoaded = true;
        run(reply.value(), false);
    });
}

void KWinActiveWindow::run(int scriptId, bool olderPath)
{
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(KWinScripting::run(scriptId, olderPath), callTimeout),
                                                this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, scriptId, olderPath] {
        watcher->deleteLater();
        const QDBusPendingReply<> reply = *watcher;
        if (reply.isError()) {
            if (!olderPath)
                run(scriptId, true);
            return;
        }
        m_isReporting = true;
        emit reportingChanged();
    });
}

ActiveWindowReceiver::ActiveWindowReceiver(QString compositor, WindowActivations &activations)
    : m_compositor(std::move(compositor))
    , m_activations(activations)
{
}

void ActiveWindowReceiver::windowActivated(const QString &processIdentifier, const QString &window)
{
    if (!calledFromDBus() || message().service() != m_compositor)
        return;
    m_activations.countArrival();
    emit received(processIdentifier, window);
}

void KWinActiveWindow::receive(const QString &processIdentifier, const QString &window)
{
    m_activations.countHeard();
    bool isNumber = false;
    const qint32 process = processIdentifier.toInt(&isNumber);
    if (!isNumber)
        return;
    m_activeWindow = process > 0 ? window : QString();
    emit activated(process, m_activeWindow);
}

} // namespace vrell

#pragma once

#include "Platform/Pasteboard.h"
#include "WaylandConnection.h"
#include "WaylandQueueThread.h"
#include "WindowActivations.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;
struct wl_registry_listener;
struct zwlr_data_control_device_v1_listener;
struct zwlr_data_control_offer_v1_listener;
struct zwlr_data_control_source_v1_listener;

namespace vrell {

// The Wayland clipboard through the compositor's data-control protocol (KWin
// and wlroots compositors offer it): read and written from the background,
// without a focused window, which Qt's clipboard needs on Wayland. A
// connection of its own to the compositor, read on a thread of its own:
// what we offer is handed over there, so that our own windows, whose
// toolkit waits for a paste on the main thread, can paste it; every other
// event is dispatched on the main thread.
class DataControlPasteboard final : public QObject, public Pasteboard {
public:
    // Connects to the compositor named by WAYLAND_DISPLAY.
    DataControlPasteboard();
    ~DataControlPasteboard() override;

    // The compositor offers data-control for a seat.
    bool isAvailable() const { return m_device != nullptr; }
    // The compositor's switches of the active window, which decide whether
    // a paste for the window active is handed over; they must outlive this.
    // Until followed, every paste is.
    void followWindowActivations(const WindowActivations &activations) { m_activations = &activations; }

    PasteboardContents contents() const override;
    void readContents(std::chrono::milliseconds deadline, ContentsHandler done) override;
    void observeChanges(QObject *context, std::function<void()> handler) override;
    void observeTransfers(QObject *context, std::function<void(qint64 changeCount)> handler) override;
    bool tellsTransfers() const override { return true; }
    void setContents(const PasteboardContents &contents) override;
    bool setPlainText(const QString &text) override;
    bool setPlainTextForActiveWindow(const QString &text) override;
    void setPrimarySelection(const QString &text) override;
    void setPrimarySelectionForActiveWindow(const QString &text) override;
    qint64 changeCount() const override { return m_changeCount; }

    // A selection offered by another client.
    struct Offer {
        zwlr_data_control_offer_v1 *offer = nullptr;
        QStringList mimeTypes;
    };
    // Data this client offers, until another client takes the selection.
    struct Source {
        DataControlPasteboard *owner = nullptr;
        zwlr_data_control_source_v1 *source = nullptr;
        QMap<QString, QByteArray> data;
        bool isPrimary = false;
        // Only on the main thread: the change count it was offered at.
        qint64 changeCount = 0;
        // Written on the source thread as its proxy ends; read on the main
        // thread only once that thread has stopped.
        bool cancelled = false;
        // For the window active as this many switches were heard of, where
        // they are followed.
        std::optional<quint64> forActivations{};

        // Whether the paste asking for it now was pressed in another window
        // than the one it was meant for; on the source thread.
        bool isAskedForElsewhere() const;
    };

private:
    static const ::wl_registry_listener registryListener;
    static const ::zwlr_data_control_device_v1_listener deviceListener;
    static const ::zwlr_data_control_offer_v1_listener offerListener;
    static const ::zwlr_data_control_source_v1_listener sourceListener;

    std::optional<PasteboardContents> read(std::chrono::milliseconds deadline) const;
    std::optional<QByteArray> receive(const QString &mimeType, std::chrono::milliseconds deadline) const;
    void offer(const QMap<QString, QByteArray> &data, bool primary, bool forActiveWindow = false);
    void selectionChanged(zwlr_data_control_offer_v1 *offer);
    void dropSource(Source *source);
    void handedOver(const Source *source);
    void dispatchPending();

    // First, so that it closes after every proxy is destroyed.
    WaylandConnection m_connection;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    zwlr_data_control_manager_v1 *m_manager = nullptr;
    quint32 m_managerVersion = 0;
    zwlr_data_control_device_v1 *m_device = nullptr;
    // Offers announced but not yet named as a selection.
    QList<Offer *> m_pendingOffers;
    std::unique_ptr<Offer> m_selection;
    QList<Source *> m_sources;
    qint64 m_changeCount = 0;
    const WindowActivations *m_activations = nullptr;
    struct Observer {
        QPointer<QObject> context;
        std::function<void()> handler;
    };
    QList<Observer> m_observers;
    struct TransferObserver {
        QPointer<QObject> context;
        std::function<void(qint64)> handler;
    };
    QList<TransferObserver> m_transferObservers;
    // Our sources' events; stopped before any proxy is destroyed.
    std::unique_ptr<WaylandQueueThread> m_sourceEvents;
};

} // namespace vrell

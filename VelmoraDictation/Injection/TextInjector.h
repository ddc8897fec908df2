#pragma once

#include "Platform/PasteChord.h"
#include "Platform/Pasteboard.h"

#include <QObject>
#include <QQueue>
#include <chrono>
#include <functional>
#include <memory>

namespace vrell {

class KeyEventPoster;
class Workspace;

// Delivers finished text by way of the clipboard: saves every format on it,
// puts the text there, posts the paste keystroke, and puts the saved contents
// back after a delay unless someone else wrote the clipboard meanwhile. For a
// terminal that pastes only the primary selection, the text is offered there
// as well and the terminal's own paste key is posted.
// Requests run one at a time, so two quick dictations never mix clipboards.
class TextInjector final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds restoreDelay{800};
    using Scheduler = std::function<void(std::function<void()>)>;

    // Without a scheduler the restore step runs `restoreDelay` later on the
    // event loop.
    TextInjector(Pasteboard &pasteboard, KeyEventPoster &poster, const Workspace &workspace,
                 Scheduler scheduleRestore = {}, QObject *parent = nullptr);
    ~TextInjector() override;

    void inject(const QString &text, std::function<bool()> shouldInject = {}, std::function<void(bool)> didInject = {},
                std::function<void()> completion = {});

    PasteboardContents snapshot() const { return m_pasteboard.contents(); }
    void restore(const PasteboardContents &contents) { m_pasteboard.setContents(contents); }

    bool isInjecting() const { return m_isInjecting; }

private:
    struct Request {
        QString text;
        std::function<bool()> shouldInject;
        std::function<void(bool)> didInject;
        std::function<void()> completion;
    };

    void injectNext();
    PasteChord pasteChord() const;

    Pasteboard &m_pasteboard;
    KeyEventPoster &m_poster;
    const Workspace &m_workspace;
    Scheduler m_scheduleRestore;
    QQueue<Request> m_pending;
    bool m_isInjecting = false;
    // Lets a scheduled restore notice that the injector is gone.
    std::shared_ptr<TextInjector *> m_alive;
};

} // namespace vrell

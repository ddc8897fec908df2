#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace vrell {

// The two questions the shared-speech connection asks the user: which
// connection file, and whether to use the experimental speech at all.
class SpeechHostPrompts {
public:
    virtual ~SpeechHostPrompts() = default;

    // The chosen JSON file's path; nothing when the user cancels.
    virtual std::optional<QString> chooseConnectionFile(QWidget *parent, bool install) = 0;
    // True only for "Use experimental speech".
    virtual bool confirmExperimentalSpeech(QWidget *parent) = 0;
};

// The questions as modal dialogs of the desktop.
class DialogSpeechHostPrompts final : public SpeechHostPrompts {
public:
    static inline const QString confirmationMessage = QStringLiteral("Use experimental quorinDesk speech?");
    static inline const QString confirmationDetail = QStringLiteral(
        "Transcription will run on this Mac's CPU in quorinDesk and may be slower than real time. You can switch "
        "back to Vrell's model in Recognition settings.");

    std::optional<QString> chooseConnectionFile(QWidget *parent, bool install) override;
    bool confirmExperimentalSpeech(QWidget *parent) override;
};

} // namespace vrell

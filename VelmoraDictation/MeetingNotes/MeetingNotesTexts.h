#pragma once

#include <QString>
#include <exception>

namespace vrell::MeetingNotesTexts {

// Offers and consent.
inline const QString defaultConsentTitle = QStringLiteral("Take meeting notes?");
inline const QString microphoneOnlyTitle = QStringLiteral("Take microphone-only meeting notes?");
inline const QString consentBlockedText = QStringLiteral("Finish dictation or Osmet narration, then try again.");
inline const QString detectionUnsupportedText = QStringLiteral(
    "Automatic detection needs macOS 14.2 or later. You can start microphone-only notes manually.");
inline const QString useStopSuffix = QStringLiteral(" Use Stop when this meeting ends.");

// Model preparation.
inline const QString preparationBlockedText = QStringLiteral(
    "Finish dictation or Osmet narration before preparing meeting models.");
inline const QString modelReadyText = QStringLiteral("Local meeting recognition is ready.");

// Start and live capture.
inline const QString modelNotReadyText = QStringLiteral(
    "Prepare the local model, then choose Take notes. Setup never starts recording.");
inline const QString startBlockedText = QStringLiteral(
    "Finish dictation or Osmet narration before starting meeting notes.");
inline const QString microphoneRefusedText = QStringLiteral(
    "Microphone access is needed. Enable it in System Settings, then try again.");
inline const QString engineNotReadyText = QStringLiteral("Prepare the local meeting voice model first.");
inline const QString setupCancelledText = QStringLiteral(
    "Meeting setup was cancelled. You can start again when ready.");
inline const QString setupFinishingText = QStringLiteral(
    "Meeting setup is finishing. Try dictation again in a moment.");

// Finish, teardown and summaries.
inline const QString processingCancelledText = QStringLiteral(
    "Meeting processing was cancelled. Available transcript lines are saved.");
inline const QString accountEndedText = QStringLiteral("Recording stopped when this account session ended.");
// Shown where summaries would be offered when this coordinator writes none.
inline const QString summariesUnavailableText = QStringLiteral(
    "Apple Intelligence is currently unavailable; transcript and export still work.");
inline const QString summaryCancelledText = QStringLiteral(
    "Summary cancelled. Your transcript is saved; you can try again.");

// Audio files older than a day that no meeting claims are removed.
inline constexpr double abandonedAudioAge = 86400;
// A detection deadline already due is still waited for this long.
inline constexpr double minimumDetectionWait = 0.05;

// What a failure says to the user.
QString describe(const std::exception &error);
QString describe(const std::exception_ptr &error);

} // namespace vrell::MeetingNotesTexts

#pragma once

#include "Hotkey/Hotkey.h"
#include "RecognitionMode.h"
#include "Transcription/PolishLevel.h"
#include "Transcription/Replacement.h"
#include "Transcription/Snippet.h"

#include <QMap>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <optional>

namespace vrell {

// Every defaults key of the application's user settings, in one place. Each
// setting is stored under its key in the store's domain.
namespace SettingsKeys {
inline const QString meetingSetupSeenVersion = QStringLiteral("meetingSetupSeenVersion");
inline const QString meetingSetupCompletedVersion = QStringLiteral("meetingSetupCompletedVersion");
inline const QString quorinSpeechConnectionPath = QStringLiteral("quorinSpeechConnectionPath");
inline const QString quorinSpeechConnectionID = QStringLiteral("quorinSpeechConnectionID");
inline const QString quorinSetupSelected = QStringLiteral("quorinSetupSelected");
inline const QString hotkey = QStringLiteral("hotkey");
inline const QString meetingHotkey = QStringLiteral("meetingHotkey");
inline const QString meetingShortcutEnabled = QStringLiteral("meetingShortcutEnabled");
inline const QString launchAtLogin = QStringLiteral("launchAtLogin");
inline const QString microphoneUID = QStringLiteral("microphoneUID");
inline const QString onboardingComplete = QStringLiteral("onboardingComplete");
inline const QString historyLimit = QStringLiteral("historyLimit");
inline const QString polishLevel = QStringLiteral("polishLevel");
inline const QString replacements = QStringLiteral("replacements");
inline const QString soundCues = QStringLiteral("soundCues");
inline const QString liveTyping = QStringLiteral("liveTyping");
inline const QString handsFree = QStringLiteral("handsFree");
inline const QString historyEnabled = QStringLiteral("historyEnabled");
inline const QString spokenPunctuation = QStringLiteral("spokenPunctuation");
inline const QString snippets = QStringLiteral("snippets");
inline const QString recognitionMode = QStringLiteral("recognitionMode");
inline const QString recognitionLanguage = QStringLiteral("recognitionLanguage");
inline const QString meetingNotesEnabled = QStringLiteral("meetingNotesEnabled");
inline const QString meetingAutoDetect = QStringLiteral("meetingAutoDetect");
inline const QString meetingAppOverrides = QStringLiteral("meetingAppOverrides");
inline const QString meetingKeepRecordings = QStringLiteral("meetingKeepRecordings");
inline const QString meetingRetentionDays = QStringLiteral("meetingRetentionDays");
inline const QString meetingSummaryLanguage = QStringLiteral("meetingSummaryLanguage");
inline const QString meetingCalendarLinking = QStringLiteral("meetingCalendarLinking");
inline const QString meetingDiarization = QStringLiteral("meetingDiarization");

// Keys of an older compute-app integration, removed whenever a store opens.
inline const QStringList obsolete{QStringLiteral("quorinConnectionPath"),
                                  QStringLiteral("quorinSharedNotesConnectionID"),
                                  QStringLiteral("quorinPersonalChatConnectionID")};
} // namespace SettingsKeys

// The user's settings, read once from one defaults domain when the store is
// made (repairing what it finds) and written back at each assignment. Lives
// on the main thread; `changed` names the key of each setting that changed.
// A save that does not reach the disk (a full disk, a suite's folder or file
// swapped for a link) keeps the changes in the domain, says so once through
// saveFailed(), and is tried again every few seconds until one succeeds,
// which writes every change kept meanwhile.
class SettingsStore : public QObject {
    Q_OBJECT

public:
    static constexpr int maximumHistoryLimit = 1000;
    static constexpr std::chrono::milliseconds saveRetryInterval{5000};

    // `domain` must outlive the store. `supportedLanguageCodes` are the codes
    // a stored recognition language must be one of.
    SettingsStore(QSettings &domain, QStringList supportedLanguageCodes, QObject *parent = nullptr);

    int meetingSetupSeenVersion() const { return m_meetingSetupSeenVersion; }
    void setMeetingSetupSeenVersion(int version);
    int meetingSetupCompletedVersion() const { return m_meetingSetupCompletedVersion; }
    void setMeetingSetupCompletedVersion(int version);
    const std::optional<QString> &quorinSpeechConnectionPath() const { return m_quorinSpeechConnectionPath; }
    void setQuorinSpeechConnectionPath(const std::optional<QString> &path);
    const std::optional<QString> &quorinSpeechConnectionID() const { return m_quorinSpeechConnectionID; }
    void setQuorinSpeechConnectionID(const std::optional<QString> &identity);
    bool quorinSetupSelected() const { return m_quorinSetupSelected; }
    void setQuorinSetupSelected(bool selected);
    const Hotkey &hotkey() const { return m_hotkey; }
    void setHotkey(const Hotkey &hotkey);
    // For a session that hears no modifier key alone: a modifier-only
    // dictation key reads as `chord` instead, without storing it.
    void replaceModifierOnlyHotkey(const Hotkey &chord);
    const Hotkey &meetingHotkey() const { return m_meetingHotkey; }
    void setMeetingHotkey(const Hotkey &hotkey);
    bool meetingShortcutEnabled() const { return m_meetingShortcutEnabled; }
    void setMeetingShortcutEnabled(bool enabled);
    bool launchAtLogin() const { return m_launchAtLogin; }
    void setLaunchAtLogin(bool enabled);
    const std::optional<QString> &microphoneUID() const { return m_microphoneUID; }
    void setMicrophoneUID(const std::optional<QString> &uid);
    bool onboardingComplete() const { return m_onboardingComplete; }
    void setOnboardingComplete(bool complete);
    // Bounded to 0...1000 when read; an assignment is stored as given.
    int historyLimit() const { return m_historyLimit; }
    void setHistoryLimit(int limit);
    PolishLevel polishLevel() const { return m_polishLevel; }
    void setPolishLevel(PolishLevel level);
    const QList<Replacement> &replacements() const { return m_replacements; }
    void setReplacements(const QList<Replacement> &replacements);
    bool soundCues() const { return m_soundCues; }
    void setSoundCues(bool enabled);
    bool liveTyping() const { return m_liveTyping; }
    void setLiveTyping(bool enabled);
    bool handsFree() const { return m_handsFree; }
    void setHandsFree(bool enabled);
    bool historyEnabled() const { return m_historyEnabled; }
    void setHistoryEnabled(bool enabled);
    bool spokenPunctuation() const { return m_spokenPunctuation; }
    void setSpokenPunctuation(bool enabled);
    const QList<Snippet> &snippets() const { return m_snippets; }
    void setSnippets(const QList<Snippet> &snippets);
    RecognitionMode recognitionMode() const { return m_recognitionMode; }
    void setRecognitionMode(RecognitionMode mode);
    // Checked against the supported codes when read, stored as given.
    const std::optional<QString> &recognitionLanguage() const { return m_recognitionLanguage; }
    void setRecognitionLanguage(const std::optional<QString> &code);
    bool meetingNotesEnabled() const { return m_meetingNotesEnabled; }
    void setMeetingNotesEnabled(bool enabled);
    bool meetingAutoDetect() const { return m_meetingAutoDetect; }
    void setMeetingAutoDetect(bool enabled);
    // Keyed by application identifier; other keys are dropped on assignment.
    const QMap<QString, bool> &meetingAppOverrides() const { return m_meetingAppOverrides; }
    void setMeetingAppOverrides(const QMap<QString, bool> &overrides);
    bool meetingKeepRecordings() const { return m_meetingKeepRecordings; }
    void setMeetingKeepRecordings(bool enabled);
    // Bounded to 1...365 on assignment.
    int meetingRetentionDays() const { return m_meetingRetentionDays; }
    void setMeetingRetentionDays(int days);
    // A trimmed language tag, or none for anything that is not one.
    const std::optional<QString> &meetingSummaryLanguage() const { return m_meetingSummaryLanguage; }
    void setMeetingSummaryLanguage(const std::optional<QString> &tag);
    bool meetingCalendarLinking() const { return m_meetingCalendarLinking; }
    void setMeetingCalendarLinking(bool enabled);
    bool meetingDiarization() const { return m_meetingDiarization; }
    void setMeetingDiarization(bool enabled);

    // From a save that did not reach the disk until one does.
    bool saveFailed() const { return m_saveFailed; }

    bool meetingSetupNeedsIntroduction() const;
    void recordMeetingSetupReview(bool completed);

    static QMap<QString, bool> filteredMeetingAppOverrides(const QMap<QString, bool> &overrides);
    static std::optional<QString> validMeetingSummaryLanguage(const std::optional<QString> &tag);

signals:
    void changed(const QString &key);
    void saveFailedChanged();

private:
    void save();
    void write(const QString &key, const QVariant &value);
    void writeOptional(const QString &key, const std::optional<QString> &value);
    template <typename Value> void assign(Value &field, const Value &value, const QString &key, const QVariant &stored);

    QSettings &m_domain;
    bool m_saveFailed = false;
    QTimer m_saveRetry;
    int m_meetingSetupSeenVersion = 0;
    int m_meetingSetupCompletedVersion = 0;
    std::optional<QString> m_quorinSpeechConnectionPath;
    std::optional<QString> m_quorinSpeechConnectionID;
    bool m_quorinSetupSelected = false;
    Hotkey m_hotkey;
    Hotkey m_meetingHotkey;
    bool m_meetingShortcutEnabled = true;
    bool m_launchAtLogin = false;
    std::optional<QString> m_microphoneUID;
    bool m_onboardingComplete = false;
    int m_historyLimit = 100;
    PolishLevel m_polishLevel = PolishLevel::Standard;
    QList<Replacement> m_replacements;
    bool m_soundCues = true;
    bool m_liveTyping = false;
    bool m_handsFree = true;
    bool m_historyEnabled = true;
    bool m_spokenPunctuation = false;
    QList<Snippet> m_snippets;
    RecognitionMode m_recognitionMode = RecognitionMode::Fast;
    std::optional<QString> m_recognitionLanguage;
    bool m_meetingNotesEnabled = false;
    bool m_meetingAutoDetect = false;
    QMap<QString, bool> m_meetingAppOverrides;
    bool m_meetingKeepRecordings = false;
    int m_meetingRetentionDays = 30;
    std::optional<QString> m_meetingSummaryLanguage;
    bool m_meetingCalendarLinking = false;
    bool m_meetingDiarization = false;
};

} // namespace vrell

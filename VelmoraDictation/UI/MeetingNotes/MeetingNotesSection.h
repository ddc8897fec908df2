#pragma once

#include "MeetingDetailView.h"
#include "Platform/DisplayAccessibility.h"

#include <QList>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vrell {

class LiveMeetingCard;
class MeetingLibraryColumn;
class MeetingNotesCoordinating;
class MeetingSelectionPlaceholder;
class MeetingStatusNotice;
class MeetingWelcomePanel;
class SettingsStore;
class TextClipboard;
class VelmoraLabel;

// What the page needs beyond the coordinator and the settings.
struct MeetingNotesSectionServices {
    // The clipboard the consent message goes to; the desktop's when absent.
    TextClipboard *clipboard = nullptr;
    DisplayAccessibilityOptions accessibility;
    // The meeting preferences form, built each time it opens.
    std::function<QWidget *()> preferences;
    MeetingDetailHostedViews detailViews;
    // Asks before a meeting is deleted; a message box when absent.
    MeetingDetailView::DeleteConfirmation confirmDelete;
};

// The "Meeting notes" page of the workspace window: toolbar, the live card
// or status notice, and the library beside the selected meeting's details
// (or the preferences form, or the welcome panel). It redraws, coalesced,
// whenever the coordinator or the settings change.
class MeetingNotesSection final : public QWidget {
    Q_OBJECT

public:
    MeetingNotesSection(MeetingNotesCoordinating &coordinator, SettingsStore &settings,
                        MeetingNotesSectionServices services = {}, QWidget *parent = nullptr);
    ~MeetingNotesSection() override;

    // Brings every part up to date at once (changes are otherwise coalesced).
    void refresh();

    // The page's tint: a light violet in dark appearance, else the brand accent.
    static QColor pageTint(bool dark);

    const DisplayAccessibilityOptions &accessibility() const { return m_services.accessibility; }
    // Restyles every part in place for the desktop's contrast and
    // transparency preferences; what the page shows and runs stays.
    void setAccessibility(const DisplayAccessibilityOptions &accessibility);
    bool showingSettings() const { return m_showingSettings; }
    const QString &search() const { return m_search; }
    const std::optional<QUuid> &selection() const { return m_selection; }
    const std::optional<QString> &dismissedStatus() const { return m_dismissedStatus; }
    std::optional<MeetingRecord> selectedRecord() const;
    void reconcileSelection();

    // Parts, for tests and the gallery.
    QPushButton *backButton() const { return m_back; }
    QLabel *titleLabel() const { return m_title; }
    VelmoraLabel *privacyLabel() const { return m_privacy; }
    QPushButton *searchButton() const { return m_searchButton; }
    QPushButton *setUpButton() const { return m_setUp; }
    QPushButton *prepareButton() const { return m_prepare; }
    QToolButton *newMeetingButton() const { return m_newMeeting; }
    QPushButton *setupButton() const { return m_setup; }
    QPushButton *preferencesButton() const { return m_preferences; }
    LiveMeetingCard *liveCard() const { return m_card; }
    MeetingStatusNotice *statusNotice() const { return m_notice; }
    MeetingLibraryColumn *library() const { return m_library; }
    MeetingWelcomePanel *welcome() const { return m_welcome; }
    MeetingSelectionPlaceholder *placeholder() const { return m_placeholder; }
    MeetingDetailView *detail() const { return m_detail; }
    QWidget *preferencesForm() const { return m_preferencesForm; }
    QWidget *mainArea() const;

signals:
    // The "Setup…" button: the settings window opens the meeting setup sheet.
    void openMeetingSetupRequested();

private:
    QWidget *buildToolbar();
    QWidget *buildSplit();
    void scheduleRefresh();
    void setShowingSettings(bool showing);
    void setSearch(const QString &search);
    void turnMeetingNotesOn();
    void focusSearch();
    void refreshToolbar();
    void refreshLiveArea();
    void refreshMainArea(const QList<MeetingRecord> &listed);

    MeetingNotesCoordinating &m_coordinator;
    SettingsStore &m_settings;
    MeetingNotesSectionServices m_services;
    std::unique_ptr<TextClipboard> m_ownClipboard;

    bool m_showingSettings = false;
    QString m_search;
    std::optional<QUuid> m_selection;
    std::optional<QString> m_dismissedStatus;
    std::optional<QUuid> m_activeMeetingID;
    std::optional<QList<QUuid>> m_listedIDs;
    bool m_refreshPending = false;

    QPushButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    VelmoraLabel *m_privacy = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_setUp = nullptr;
    QPushButton *m_prepare = nullptr;
    QToolButton *m_newMeeting = nullptr;
    QPushButton *m_setup = nullptr;
    QPushButton *m_preferences = nullptr;

    LiveMeetingCard *m_card = nullptr;
    QWidget *m_cardDivider = nullptr;
    MeetingStatusNotice *m_notice = nullptr;
    QWidget *m_noticeDivider = nullptr;

    QStackedWidget *m_main = nullptr;
    QWidget *m_preferencesHost = nullptr;
    QVBoxLayout *m_preferencesSlot = nullptr;
    QWidget *m_preferencesForm = nullptr;
    MeetingWelcomePanel *m_welcome = nullptr;
    QSplitter *m_split = nullptr;
    MeetingLibraryColumn *m_library = nullptr;
    QStackedWidget *m_detailColumn = nullptr;
    MeetingSelectionPlaceholder *m_placeholder = nullptr;
    MeetingDetailView *m_detail = nullptr;
};

} // namespace vrell

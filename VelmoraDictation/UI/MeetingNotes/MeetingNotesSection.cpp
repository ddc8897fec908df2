/*
 * Builds the meeting notes page and keeps it in step with the coordinator and the settings. The
 * constructor assembles every fixed part once; after that, user actions and change signals alter a
 * few fields (search, selection, settings flag, dismissed status) and end in refresh(), which
 * redraws the toolbar, the live area and the main area from them. Change signals go through
 * scheduleRefresh(), which folds a burst into one redraw, while most direct user actions refresh
 * at once. Only the preferences form and the detail view come and go at run time, and both are
 * created and dropped in refreshMainArea().
 */
#include "MeetingNotesSection.h"

#include "LiveMeetingCard.h"
#include "MeetingLibraryColumn.h"
#include "MeetingNotesCoordinating.h"
#include "MeetingPresentation.h"
#include "MeetingSelectionPlaceholder.h"
#include "MeetingStatusNotice.h"
#include "MeetingViewParts.h"
#include "MeetingWelcomePanel.h"
#include "Support/SettingsStore.h"
#include "TextClipboard.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

namespace vrell {
namespace {

using Phase = MeetingCoordinatorPhase;

// A flat button showing `glyph` in the primary style of its palette.
QPushButton *iconButton(PhosphorGlyph glyph, const QString &tip, const QString &name, int rotation = 0)
{
    auto *button = new QPushButton;
    // The icon is painted in a colour taken from the palette, so it is made inside the callback,
    // where a palette change can produce it again. The lambda captures glyph and rotation by value
    // because it outlives this call.
    VelmoraBrand::followPalette(*button, [button, glyph, rotation] {
        QIcon icon = MeetingViewParts::glyphIcon(glyph, VelmoraBrand::primary(button->palette()));
        if (rotation != 0) {
            const QPixmap pixmap = icon.pixmap(QSize(16, 16), 2.0);
            icon = QIcon(pixmap.transformed(QTransform().rotate(rotation)));
        }
        button->setIcon(icon);
    });
    button->setFlat(true);
    button->setToolTip(tip);
    button->setAccessibleName(name);
    return button;
}

void setShown(QWidget *widget, bool shown)
{
    // isHidden() reads the widget's own flag, whereas isVisible() is also false while a parent is
    // hidden. Comparing against the own flag keeps the test right when the page itself is not on
    // screen.
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

QList<QUuid> idsOf(const QList<MeetingRecord> &records)
{
    QList<QUuid> ids;
    ids.reserve(records.size());
    for (const MeetingRecord &record : records)
        ids.append(record.id);
    return ids;
}

} // namespace

QColor MeetingNotesSection::pageTint(bool dark)
{
    // A throwaway palette carries the wanted appearance to tint() through its Window colour, so
    // the tint can be asked for without a widget.
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? Qt::black : Qt::white);
    return VelmoraBrand::tint(palette);
}

MeetingNotesSection::MeetingNotesSection(MeetingNotesCoordinating &coordinator, SettingsStore &settings,
                                         MeetingNotesSectionServices services, QWidget *parent)
    : QWidget(parent)
    , m_coordinator(coordinator)
    , m_settings(settings)
    , m_services(std::move(services))
{
    // This must come before the card is built, as the card takes the clipboard by reference. A
    // clipboard passed in stays the caller's and has to outlive the page; the fallback is owned by
    // m_ownClipboard, and m_services.clipboard is non-null from here on.
    if (!m_services.clipboard) {
        m_ownClipboard = std::make_unique<SystemTextClipboard>();
        m_services.clipboard = m_ownClipboard.get();
    }
    VelmoraBrand::deriveRole(*this, QPalette::Highlight,
                             [](const QPalette &palette) { return pageTint(VelmoraBrand::isDark(palette)); });
    // Text on the tint: white on the violet, black on the light violet.
    VelmoraBrand::deriveRole(*this, QPalette::HighlightedText, [](const QPalette &palette) {
        return VelmoraBrand::isDark(palette) ? QColor(Qt::black) : QColor(Qt::white);
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolbar());
    column->addWidget(MeetingViewParts::divider());

    const bool contrast = m_services.accessibility.increaseContrast;
    m_card = new LiveMeetingCard(m_coordinator, *m_services.clipboard, contrast);
    connect(m_card, &LiveMeetingCard::openModelSetupRequested, this, [this] { setShowingSettings(true); });
    column->addWidget(m_card);
    m_cardDivider = MeetingViewParts::divider();
    column->addWidget(m_cardDivider);
    m_notice = new MeetingStatusNotice;
    connect(m_notice, &MeetingStatusNotice::dismissed, this, [this](const QString &message) {
        // Remembering the text, not a flag, lets a different message still appear: with "A"
        // dismissed, "A" stays hidden and "B" is shown. The notice itself disappears in the
        // refresh that follows.
        m_dismissedStatus = message;
        scheduleRefresh();
    });
    column->addWidget(m_notice);
    m_noticeDivider = MeetingViewParts::divider();
    column->addWidget(m_noticeDivider);

    m_main = new QStackedWidget;
    m_preferencesHost = new QWidget;
    m_preferencesSlot = new QVBoxLayout(m_preferencesHost);
    m_preferencesSlot->setContentsMargins(0, 0, 0, 0);
    m_main->addWidget(m_preferencesHost);
    m_welcome = new MeetingWelcomePanel;
    connect(m_welcome, &MeetingWelcomePanel::setUpRequested, this, &MeetingNotesSection::turnMeetingNotesOn);
    connect(m_welcome, &MeetingWelcomePanel::prepareRequested, this, [this] { setShowingSettings(true); });
    connect(m_welcome, &MeetingWelcomePanel::startRequested, this,
            [this](bool microphoneOnly) { m_coordinator.requestManualStart(microphoneOnly); });
    m_main->addWidget(m_welcome);
    m_main->addWidget(buildSplit());
    column->addWidget(m_main, 1);

    // Shortcuts belong to the page while it is shown, wherever its window's
    // focus is (the sidebar, right after choosing the page); a hidden page's
    // shortcuts do not fire.
    auto *find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        // Going through click() gives the shortcut the same path as the mouse. The button is
        // hidden while the preferences are open and disabled without records, so the shortcut does
        // nothing in those states.
        if (m_searchButton->isVisible() && m_searchButton->isEnabled())
            m_searchButton->click();
    });
    auto *stop = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), this);
    stop->setContext(Qt::WindowShortcut);
    connect(stop, &QShortcut::activated, this, [this] {
        if (m_coordinator.phase() == Phase::recording && m_card->stopButton()->isVisible())
            m_card->stopButton()->click();
    });

    connect(&m_coordinator, &MeetingNotesCoordinating::changed, this, &MeetingNotesSection::scheduleRefresh);
    connect(&m_settings, &SettingsStore::changed, this, &MeetingNotesSection::scheduleRefresh);
    // Taking over the current id before the first refresh means a meeting already running when the
    // page is built does not count as newly started, so it does not force the selection.
    m_activeMeetingID = m_coordinator.activeMeetingID();
    refresh();
}

// Defined here because the header only forward-declares TextClipboard, and destroying the
// unique_ptr needs the complete type.
MeetingNotesSection::~MeetingNotesSection() = default;

void MeetingNotesSection::setAccessibility(const DisplayAccessibilityOptions &accessibility)
{
    // Stored first because a detail view created later reads its display options from m_services.
    // The card and the library exist from construction on, but the detail view may be absent.
    m_services.accessibility = accessibility;
    m_card->setIncreasedContrast(accessibility.increaseContrast);
    m_library->setIncreasedContrast(accessibility.increaseContrast);
    if (m_detail)
        m_detail->setDisplay(accessibility);
}

QWidget *MeetingNotesSection::buildToolbar()
{
    auto *bar = new QWidget;
    bar->setAutoFillBackground(true);
    bar->setFixedHeight(52);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);
    // The back arrow is the right arrow turned by 180 degrees.
    m_back = iconButton(PhosphorGlyph::arrowRight, QStringLiteral("Back to meeting library"),
                        QStringLiteral("Back to meeting library"), 180);
    connect(m_back, &QPushButton::clicked, this, [this] { setShowingSettings(false); });
    row->addWidget(m_back);
    m_title = MeetingViewParts::plainLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::headline));
    row->addWidget(m_title);
    m_privacy = new VelmoraLabel(QStringLiteral("On this Mac"), PhosphorGlyph::shieldCheck, PhosphorWeight::regular);
    m_privacy->setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    MeetingViewParts::makeSecondary(*m_privacy);
    // The first element to give up width.
    m_privacy->setMinimumWidth(1);
    row->addWidget(m_privacy);
    row->addSpacing(8);
    row->addStretch(1);

    m_searchButton = iconButton(PhosphorGlyph::magnifyingGlass, QStringLiteral("Search meetings (\u2318F)"),
                                QStringLiteral("Search meetings"));
    connect(m_searchButton, &QPushButton::clicked, this, &MeetingNotesSection::focusSearch);
    row->addWidget(m_searchButton);

    // Two similar names to keep apart: m_setUp turns meeting notes on and opens the preferences,
    // while m_setup further down emits openMeetingSetupRequested. refreshToolbar() shows at most
    // one of m_setUp, m_prepare and m_newMeeting.
    m_setUp = new QPushButton(QStringLiteral("Set up meeting notes"));
    VelmoraBrand::makeProminent(*m_setUp, VelmoraBrand::accent());
    connect(m_setUp, &QPushButton::clicked, this, &MeetingNotesSection::turnMeetingNotesOn);
    row->addWidget(m_setUp);
    m_prepare = new QPushButton(QStringLiteral("Prepare meeting model\u2026"));
    VelmoraBrand::makeProminent(*m_prepare, VelmoraBrand::accent());
    m_prepare->setToolTip(QStringLiteral("Prepare local recognition before taking notes"));
    connect(m_prepare, &QPushButton::clicked, this, [this] { setShowingSettings(true); });
    row->addWidget(m_prepare);
    m_newMeeting = new QToolButton;
    m_newMeeting->setText(QStringLiteral("New meeting"));
    m_newMeeting->setAutoRaise(true);
    m_newMeeting->setPopupMode(QToolButton::InstantPopup);
    m_newMeeting->setToolTip(QStringLiteral("Choose audio sources, then accept before recording starts"));
    // QToolButton::setMenu does not take ownership, so the menu gets the button as its parent to
    // be deleted with it.
    auto *menu = new QMenu(m_newMeeting);
    connect(menu->addAction(QStringLiteral("Microphone and Mac audio\u2026")), &QAction::triggered, this,
            [this] { m_coordinator.requestManualStart(false); });
    connect(menu->addAction(QStringLiteral("Microphone only\u2026")), &QAction::triggered, this,
            [this] { m_coordinator.requestManualStart(true); });
    m_newMeeting->setMenu(menu);
    row->addWidget(m_newMeeting);

    m_setup = new QPushButton(QStringLiteral("Setup\u2026"));
    m_setup->setFlat(true);
    m_setup->setToolTip(QStringLiteral("Review microphone, model and optional meeting permissions"));
    m_setup->setAccessibleName(QStringLiteral("Review meeting setup"));
    connect(m_setup, &QPushButton::clicked, this, &MeetingNotesSection::openMeetingSetupRequested);
    row->addWidget(m_setup);
    m_preferences = iconButton(PhosphorGlyph::slidersHorizontal, QStringLiteral("Meeting preferences"),
                               QStringLiteral("Meeting preferences"));
    connect(m_preferences, &QPushButton::clicked, this, [this] { setShowingSettings(true); });
    row->addWidget(m_preferences);
    return bar;
}

QWidget *MeetingNotesSection::buildSplit()
{
    m_split = new QSplitter(Qt::Horizontal);
    m_split->setChildrenCollapsible(false);
    m_library = new MeetingLibraryColumn(m_services.accessibility.increaseContrast);
    m_library->setMinimumWidth(180);
    m_library->setMaximumWidth(220);
    connect(m_library, &MeetingLibraryColumn::searchEdited, this, &MeetingNotesSection::setSearch);
    connect(m_library, &MeetingLibraryColumn::searchSubmitted, this, [this] {
        // Submitting picks the top hit, even when another listed meeting was selected. The list is
        // computed afresh from the coordinator's records, since a coalesced refresh may still be
        // waiting; with no hits the selection becomes empty.
        const QList<MeetingRecord> listed = MeetingPresentation::library(m_coordinator.records(), m_search);
        m_selection = listed.isEmpty() ? std::nullopt : std::optional<QUuid>(listed.first().id);
        m_library->searchField()->clearFocus();
        refresh();
    });
    connect(m_library, &MeetingLibraryColumn::searchEscaped, this, [this] {
        // Escape works in two steps: the first press clears a non-empty search and keeps the
        // focus, the next one gives the focus up.
        if (!m_search.isEmpty())
            setSearch(QString());
        else
            m_library->searchField()->clearFocus();
    });
    connect(m_library, &MeetingLibraryColumn::clearRequested, this, [this] {
        setSearch(QString());
        focusSearch();
    });
    connect(m_library, &MeetingLibraryColumn::rowChosen, this, [this](const QUuid &id) {
        // The refresh is deferred so that m_library->show() does not run inside the signal the
        // library is still emitting.
        m_selection = id;
        scheduleRefresh();
    });
    m_split->addWidget(m_library);

    m_detailColumn = new QStackedWidget;
    m_detailColumn->setMinimumWidth(320);
    m_detailColumn->setAutoFillBackground(true);
    m_detailColumn->setBackgroundRole(QPalette::Base);
    m_placeholder = new MeetingSelectionPlaceholder;
    connect(m_placeholder, &MeetingSelectionPlaceholder::clearRequested, this, [this] {
        setSearch(QString());
        focusSearch();
    });
    m_detailColumn->addWidget(m_placeholder);
    m_split->addWidget(m_detailColumn);
    // Index 1 is the detail column, so it takes the extra width when the window grows. The
    // starting 208 for the library lies within its limits of 180 to 220.
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({208, 792});
    return m_split;
}

QWidget *MeetingNotesSection::mainArea() const
{
    return m_main->currentWidget();
}

std::optional<MeetingRecord> MeetingNotesSection::selectedRecord() const
{
    if (!m_selection)
        return std::nullopt;
    // Looks through the filtered list, not all records, so a selected meeting that the search
    // hides gives no record and the page falls back to the placeholder.
    for (const MeetingRecord &record : MeetingPresentation::library(m_coordinator.records(), m_search)) {
        if (record.id == *m_selection)
            return record;
    }
    return std::nullopt;
}

void MeetingNotesSection::reconcileSelection()
{
    m_selection = MeetingPresentation::selection(m_selection,
                                                 MeetingPresentation::library(m_coordinator.records(), m_search));
}

void MeetingNotesSection::scheduleRefresh()
{
    // Many changes in one pass of the event loop lead to one redraw: three signals in a row set
    // the flag once and start one timer. Passing this as the context drops the timer if the page
    // is destroyed first.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct refresh() may have run since the timer started and cleared the flag, in which
        // case the work is already done.
        if (m_refreshPending)
            refresh();
    });
}

void MeetingNotesSection::setShowingSettings(bool showing)
{
    m_showingSettings = showing;
    refresh();
}

void MeetingNotesSection::setSearch(const QString &search)
{
    m_search = search;
    // Moves the selection off a meeting the new search filters out before anything is drawn.
    reconcileSelection();
    refresh();
}

void MeetingNotesSection::turnMeetingNotesOn()
{
    // A change signal raised by this call merely schedules a refresh; the immediate one in
    // setShowingSettings() clears the pending flag, so the page is not redrawn twice.
    m_coordinator.setMeetingNotesEnabled(true);
    setShowingSettings(true);
}

void MeetingNotesSection::focusSearch()
{
    // Brings the library's page to the front first if records exist and the preferences are
    // closed, because a field on a hidden page cannot take the focus right away.
    refresh();
    m_library->searchField()->setFocus(Qt::ShortcutFocusReason);
}

void MeetingNotesSection::refresh()
{
    // Cleared at the start, so a change signalled while the parts are being redrawn schedules
    // another refresh instead of being lost.
    m_refreshPending = false;
    const std::optional<QUuid> active = m_coordinator.activeMeetingID();
    // Acts on the transition, not on the state: a newly active meeting clears the search, gets
    // selected and closes the preferences once, and the user may move away afterwards. When a
    // meeting ends, the id is just recorded. This runs before the list is computed because the
    // list depends on m_search.
    if (active != m_activeMeetingID) {
        m_activeMeetingID = active;
        if (active) {
            m_search.clear();
            m_selection = active;
            m_showingSettings = false;
        }
    }
    const QList<MeetingRecord> listed = MeetingPresentation::library(m_coordinator.records(), m_search);
    const QList<QUuid> ids = idsOf(listed);
    // The ids are compared in order, so a record whose text changes but keeps its place leaves the
    // selection alone. m_listedIDs starts unset, which differs even from an empty list, so the
    // first refresh reconciles. A newly active meeting that is not listed yet stays selected while
    // the list is unchanged.
    if (ids != m_listedIDs) {
        m_listedIDs = ids;
        reconcileSelection();
    }
    refreshToolbar();
    refreshLiveArea();
    refreshMainArea(listed);
}

void MeetingNotesSection::refreshToolbar()
{
    const bool settings = m_showingSettings;
    const bool busy = m_coordinator.isBusy();
    const Phase phase = m_coordinator.phase();
    const bool hasRecords = !m_coordinator.records().isEmpty();
    setShown(m_back, settings);
    m_title->setText(settings ? QStringLiteral("Meeting preferences") : QStringLiteral("Meeting notes"));
    setShown(m_privacy, !settings && !busy);
    setShown(m_searchButton, !settings);
    m_searchButton->setEnabled(hasRecords);

    // Without records no primary button appears here, since the welcome panel then fills the main
    // area and offers these steps itself.
    const bool primary = !settings && phase != Phase::recording && phase != Phase::finishing && hasRecords;
    enum class Primary { none, setUp, prepare, newMeeting } shown = Primary::none;
    if (primary) {
        // The checks follow the order in which a user gets ready: turn notes on, prepare the
        // model, start. With notes on and no model, an idle phase gives prepare, but the preparing
        // phase falls through both later tests and shows no button.
        if (!m_settings.meetingNotesEnabled())
            shown = Primary::setUp;
        else if (!m_coordinator.modelReady() && phase != Phase::preparing)
            shown = Primary::prepare;
        else if (phase == Phase::idle)
            shown = Primary::newMeeting;
    }
    setShown(m_setUp, shown == Primary::setUp);
    setShown(m_prepare, shown == Primary::prepare);
    setShown(m_newMeeting, shown == Primary::newMeeting);
    setShown(m_setup, !busy);
    setShown(m_preferences, !settings);
}

void MeetingNotesSection::refreshLiveArea()
{
    const bool live = m_coordinator.phase() != Phase::idle;
    const std::optional<QString> status = m_coordinator.statusMessage();
    const bool notice = !live && status && status != m_dismissedStatus;
    // The card is updated before it is shown, so it does not appear with contents from an earlier
    // meeting. The notice takes its turn only in the idle phase, so the two are not shown
    // together.
    if (live)
        m_card->refresh();
    setShown(m_card, live);
    setShown(m_cardDivider, live);
    if (notice)
        m_notice->setMessage(*status);
    setShown(m_notice, notice);
    setShown(m_noticeDivider, notice);
}

void MeetingNotesSection::refreshMainArea(const QList<MeetingRecord> &listed)
{
    if (m_showingSettings) {
        // The form is built once per opening and reused by refreshes while it is open. Adding it
        // to the slot's layout makes the host its parent. Without a factory the host page stays
        // empty.
        if (!m_preferencesForm && m_services.preferences) {
            m_preferencesForm = m_services.preferences();
            m_preferencesSlot->addWidget(m_preferencesForm);
        }
        m_main->setCurrentWidget(m_preferencesHost);
        return;
    }
    // The form starts afresh each time it opens. Hidden first, it ends what
    // it runs (a deleted widget hears of no hide).
    if (m_preferencesForm)
        m_preferencesForm->hide();
    delete m_preferencesForm;
    m_preferencesForm = nullptr;

    // Tests all records, not the filtered list: a search without hits must keep the library and
    // its search field on screen rather than bring up the welcome panel.
    if (m_coordinator.records().isEmpty()) {
        m_welcome->refresh(m_settings.meetingNotesEnabled(), m_coordinator.modelReady(), m_coordinator.phase());
        m_main->setCurrentWidget(m_welcome);
        return;
    }
    m_main->setCurrentWidget(m_split);
    m_library->show(listed, m_search, m_selection);

    const std::optional<MeetingRecord> selected = selectedRecord();
    if (!selected) {
        if (m_detail) {
            // deleteLater() keeps the view alive until control is back in the event loop, in case
            // one of its handlers is still on the stack. Clearing the pointer at once keeps later
            // refreshes from touching it.
            m_detail->deleteLater();
            m_detail->hide();
            m_detail = nullptr;
        }
        m_placeholder->setSearching(!m_search.isEmpty());
        m_detailColumn->setCurrentWidget(m_placeholder);
        return;
    }
    if (m_detail && m_detail->record().id == selected->id) {
        // The same meeting keeps its widget, and setRecord() is called just when the record
        // differs, so unrelated changes do not disturb the open view.
        if (!(m_detail->record() == *selected))
            m_detail->setRecord(*selected);
        // No page switch is needed: m_detail is non-null only while it is the current page of
        // m_detailColumn, because the placeholder branch above clears it.
        return;
    }
    // A different meeting gets a new view instead of a new record in the old one, so nothing the
    // old view held carries over.
    if (m_detail) {
        m_detail->hide();
        m_detail->deleteLater();
    }
    m_detail = new MeetingDetailView(m_coordinator, *selected, m_services.detailViews,
                                     m_services.accessibility.increaseContrast);
    m_detail->setDisplay(m_services.accessibility);
    if (m_services.confirmDelete)
        m_detail->setDeleteConfirmation(m_services.confirmDelete);
    m_detailColumn->addWidget(m_detail);
    m_detailColumn->setCurrentWidget(m_detail);
}

} // namespace vrell

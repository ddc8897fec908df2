/*
 * Builds the onboarding page for how text is inserted, whether history is kept, and the optional
 * meeting notes and quorinDesk setup. The controls write the user's choices to the settings, or
 * hand them to the host, and closures added to `m_updates` bring the controls back in line with
 * the stored values. The quorinDesk part sits in its own box, rebuilt when its checkbox changes or
 * after an attempt to open the app, and offers either an open button or an installer view.
 */
#include "OnboardingView.h"

#include "Integrations/QuorinDeskInstaller.h"
#include "OnboardingPageParts.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/WorkspaceCard.h"
#include "UI/Settings/SettingsDictation.h"
#include "UI/Windows/QuorinDeskInstallerView.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {

using namespace OnboardingPageParts;
using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

QWidget *OnboardingView::buildBehavior()
{
    // The handlers and updates below keep this reference, so the settings must outlive the page.
    SettingsStore &settings = m_arguments.dictation->settings();
    auto *page = new QWidget;
    QVBoxLayout *layout = pageColumn(*page, 20);
    // The message starts empty because its wording depends on the recognition mode; the update at
    // the end of this method fills it in.
    auto *message = heading(*layout, page, pageTitle(Step::behavior), {});

    auto *choices = new WorkspaceCard(std::nullopt, page);
    // Makes one radio-like row out of a flat, checkable button with a layout inside. The buttons
    // are not grouped, so nothing here makes them exclusive: the update below checks one and
    // unchecks the other.
    auto choice = [choices](const QString &title, const QString &choiceMessage) {
        auto *button = new QPushButton(choices);
        button->setFlat(true);
        button->setCheckable(true);
        // The button has no text of its own, only child labels, so a screen reader needs the name
        // set here.
        button->setAccessibleName(title);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(0, 0, 0, 0);
        // The radio glyph: the accent's filled ring while chosen, else a
        // secondary circle.
        auto *chosen = new VelmoraIcon(PhosphorGlyph::radioButton, PhosphorWeight::regular, 20, button);
        chosen->setObjectName(QStringLiteral("radioChosen"));
        chosen->setTint(VelmoraBrand::accent());
        // A new button is unchecked and `toggled` fires only on a change, so the starting look has
        // to be set by hand: ring hidden, circle shown.
        chosen->hide();
        auto *open = new VelmoraIcon(PhosphorGlyph::circle, PhosphorWeight::regular, 20, button);
        open->setObjectName(QStringLiteral("radioOpen"));
        open->setSecondaryStyle();
        connect(button, &QPushButton::toggled, chosen, [chosen, open](bool checked) {
            chosen->setVisible(checked);
            open->setVisible(!checked);
        });
        auto *column = new QVBoxLayout;
        column->addWidget(text(title, Style::headline, false, button));
        column->addWidget(text(choiceMessage, Style::callout, true, button));
        row->addWidget(chosen, 0, Qt::AlignTop);
        row->addWidget(open, 0, Qt::AlignTop);
        row->addSpacing(4);
        row->addLayout(column, 1);
        // A push button takes its size hint from its own text and icon, not from a layout placed
        // in it. Without this minimum the two lines of text could be squeezed to the height of an
        // empty button.
        button->setMinimumHeight(column->sizeHint().height());
        return button;
    };
    auto *finished = choice(QStringLiteral("Insert when finished"),
                            QStringLiteral("Your text appears when you release the key."));
    finished->setObjectName(QStringLiteral("insertWhenFinished"));
    auto *live = choice(QStringLiteral("Type as I speak"),
                        QStringLiteral("Experimental. Words appear live and may change."));
    live->setObjectName(QStringLiteral("typeAsISpeak"));
    // Uses `clicked`, which `setChecked` does not emit, so the update can set the buttons without
    // writing settings again. Clicking the row already chosen makes Qt uncheck it; the stored
    // value stays the same, and the update checks the row again from it.
    connect(finished, &QPushButton::clicked, this, [this, &settings] {
        settings.setLiveTyping(false);
        refresh();
    });
    connect(live, &QPushButton::clicked, this, [this, &settings] {
        settings.setLiveTyping(true);
        refresh();
    });
    choices->addContent(finished);
    choices->addContent(SettingsWidgets::divider(choices));
    choices->addContent(live);
    layout->addWidget(choices);

    auto *history = new QCheckBox(QStringLiteral("Save recent dictations on this Mac"), page);
    history->setObjectName(QStringLiteral("historyEnabled"));
    // `toggled` also fires when code changes the box, which is why the update blocks the signals
    // while it copies the stored value in.
    connect(history, &QCheckBox::toggled, this, [&settings](bool on) { settings.setHistoryEnabled(on); });
    layout->addWidget(history);
    layout->addWidget(text(QStringLiteral("History saves text, never audio. You can clear it at any time."),
                           Style::caption2, true, page));

    // Stays null when the host passes no handler for meeting notes. The whole card is then left
    // out, and the update tests this pointer before touching the box.
    QPointer<QCheckBox> meetings;
    if (m_arguments.onMeetingNotesEnabledChange) {
        auto *card = new WorkspaceCard(std::nullopt, page);
        meetings = new QCheckBox(QStringLiteral("Enable meeting notes (optional)"), card);
        meetings->setObjectName(QStringLiteral("meetingNotesEnabled"));
        // The host stores the value; the box reads it back from the settings.
        connect(meetings, &QCheckBox::clicked, this, [this](bool on) {
            m_arguments.onMeetingNotesEnabledChange(on);
            refresh();
        });
        card->addContent(meetings);
        card->addContent(text(QStringLiteral("Keep a transcript of your calls on this Mac. Audio, transcripts and "
                                             "summaries stay on this Mac."),
                              Style::callout, true, card));
        card->addContent(
            text(QStringLiteral("This enables your local meeting workspace. Nothing is recorded or buffered until you "
                                "accept Take notes for each meeting; system-audio permission is requested then if "
                                "needed. Calendar access and saving actions to Reminders are separate choices later."),
                 Style::caption2, true, card));
        card->addContent(text(QStringLiteral("Summaries need macOS 26 with Apple Intelligence; transcript and export "
                                             "still work on older versions."),
                              Style::caption2, true, card));
        layout->addWidget(card);
    }

    auto *quorinCard = new WorkspaceCard(std::nullopt, page);
    auto *quorin = new QCheckBox(QStringLiteral("Set up shared speech with quorinDesk (optional)"), quorinCard);
    quorin->setObjectName(QStringLiteral("quorinSetupSelected"));
    connect(quorin, &QCheckBox::toggled, this, [&settings](bool on) { settings.setQuorinSetupSelected(on); });
    quorinCard->addContent(quorin);
    quorinCard->addContent(text(QStringLiteral("quorinDesk can host speech recognition on this Mac. Vrell keeps its "
                                               "own speech engine until you approve a ready speech connection. This "
                                               "choice does not install or connect anything."),
                                Style::callout, true, quorinCard));
    // Built once per change of the toggle, so that an offer being checked
    // survives the other redraws.
    auto *quorinBox = new RebuiltBox([this](QVBoxLayout &rows, QWidget &box) { buildQuorinCard(rows, box); },
                                     quorinCard);
    quorinBox->setObjectName(QStringLiteral("quorinSetup"));
    // Connected after the handler that stores the choice. Qt calls slots in the order they were
    // connected, so the rebuild already reads the new value; the other way round it would show the
    // previous one.
    connect(quorin, &QCheckBox::toggled, quorinBox, &RebuiltBox::rebuild);
    quorinCard->addContent(quorinBox);
    layout->addWidget(quorinCard);
    // A dictation starting takes the offer's eligibility away.
    m_updates.push_back([shownBox = QPointer<RebuiltBox>(quorinBox)] {
        // There is no installer view to find while setup is not selected or when quorinDesk is
        // already installed, so a null result is normal.
        if (auto *offer = shownBox ? shownBox->findChild<QuorinDeskInstallerView *>() : nullptr)
            offer->followEligibility();
    });

    // Stands for the whole page: the label and the raw pointers captured below belong to the same
    // page, so once the label is gone the update must not touch them.
    QPointer<QLabel> shownMessage(message);
    m_updates.push_back([this, &settings, shownMessage, finished, live, history, meetings, quorin] {
        if (!shownMessage)
            return;
        const bool multilingual = settings.recognitionMode() == RecognitionMode::Multilingual;
        shownMessage->setText(multilingual ? QStringLiteral("Multilingual recognition inserts your completed text "
                                                            "when you finish speaking. Live typing is available "
                                                            "with Fast recognition.")
                                           : QStringLiteral("Start with completed text or try live typing. You can "
                                                            "change this later from the menu bar."));
        finished->setChecked(multilingual || !settings.liveTyping());
        live->setChecked(!multilingual && settings.liveTyping());
        live->setEnabled(!multilingual);
        const QSignalBlocker historyBlocker(history);
        history->setChecked(settings.historyEnabled());
        if (meetings) {
            const QSignalBlocker meetingsBlocker(meetings);
            meetings->setChecked(settings.meetingNotesEnabled());
            // The value is still shown during a dictation, but it cannot be changed until the
            // session ends.
            meetings->setEnabled(!sessionInProgress(*m_arguments.dictation));
        }
        // Blocking matters twice here: an unblocked change would write the setting again and
        // rebuild the quorinDesk box, losing an offer that is being checked.
        const QSignalBlocker quorinBlocker(quorin);
        quorin->setChecked(settings.quorinSetupSelected());
    });
    return page;
}

// Fills the quorinDesk box on each rebuild. It adds nothing while setup is not selected, so
// clearing the checkbox empties the box.
void OnboardingView::buildQuorinCard(QVBoxLayout &layout, QWidget &box)
{
    const SettingsStore &settings = m_arguments.dictation->settings();
    if (!settings.quorinSetupSelected())
        return;
    layout.addWidget(text(quorinSetupNote, Style::callout, true, &box));
    // The host may leave this callback unset, which counts as not installed and leads to the
    // installer offer.
    const bool installed = m_arguments.quorinDeskInstalled && m_arguments.quorinDeskInstalled();
    if (installed) {
        auto *open = new QPushButton(QStringLiteral("Open quorinDesk"), &box);
        open->setObjectName(QStringLiteral("openQuorinDesk"));
        connect(open, &QPushButton::clicked, this, &OnboardingView::openQuorinDesk);
        layout.addWidget(open, 0, Qt::AlignLeft);
    } else {
        QuorinDeskInstaller::Options options;
        // Without a host callback the installer gets one that reports failure, so it can call
        // `openURL` without testing it first.
        options.openURL = m_arguments.openURL ? m_arguments.openURL : [](const QUrl &) { return false; };
        auto *installer = new QuorinDeskInstaller(std::move(options));
        // Asks for the phase on each call, so the conditions given to the view follow a dictation
        // that starts after the offer was built.
        const auto busy = [this] { return sessionInProgress(*m_arguments.dictation); };
        auto *offer = new QuorinDeskInstallerView(
            *installer, [busy] { return !busy(); },
            [this, busy] { return m_arguments.dictation->settings().quorinSetupSelected() && !busy(); }, &box);
        // The view needs the installer in its constructor, so ownership can only be handed over
        // afterwards. From here the installer is deleted with the view, which a rebuild of the box
        // replaces.
        installer->setParent(offer);
        layout.addWidget(offer);
    }
    if (m_quorinOpenError) {
        auto *error = text(*m_quorinOpenError, Style::caption2, true, &box);
        error->setObjectName(QStringLiteral("quorinOpenError"));
        layout.addWidget(error);
    }
}

void OnboardingView::openQuorinDesk()
{
    // Evaluated left to right: the URL is opened only if quorinDesk is installed and the host can
    // open URLs. A failure at any point gives the same error text.
    const bool opened = m_arguments.quorinDeskInstalled && m_arguments.quorinDeskInstalled() && m_arguments.openURL
        && m_arguments.openURL(QuorinDeskInstallation::settingsURL());
    if (opened)
        m_quorinOpenError.reset();
    else
        m_quorinOpenError = quorinOpenFailure;
    // The error is stored before this rebuild because `buildQuorinCard` reads it. The box is
    // looked up by name, since the page may be gone or another one may be showing.
    if (auto *box = m_page ? m_page->findChild<RebuiltBox *>(QStringLiteral("quorinSetup")) : nullptr)
        box->rebuild();
}

} // namespace vrell

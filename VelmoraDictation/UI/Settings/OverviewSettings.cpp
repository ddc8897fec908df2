/*
 * Builds the settings page that shows whether dictation is ready, how the last dictation went, and
 * a scratchpad for trying one. Content that changes shape with the state is made by build
 * callbacks inside two RebuiltBox containers, while the scratchpad card and the hints are created
 * once and then updated in place. State and settings signals lead to a full refresh(), whereas a
 * timer re-reads the two permissions and rebuilds the readiness box when one has changed. The
 * permissions are cached in members, so the build code shows the last values read, and scratchpad
 * changes pass through setScratchpad().
 */
#include "OverviewSettings.h"

#include "DictationSessionFeedback.h"
#include "ModelTexts.h"
#include "ScratchpadTextEditor.h"
#include "SettingsDesktop.h"
#include "SettingsDictation.h"
#include "SettingsWidgets.h"
#include "ShortcutReadinessView.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/DictationActivity.h"
#include "UI/Brand/MenuBarGuide.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/Brand/WorkspaceCard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {

using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

namespace {

// The readiness tile: a rounded square in the quaternary style.
class ReadinessTile final : public QWidget {
public:
    // The glyph and tint are fixed at construction. A change of readiness is shown by
    // buildReadiness() making a new tile, not by updating this one.
    ReadinessTile(bool ready, QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(40, 40);
        auto *layout = new QVBoxLayout(this);
        // The 40 px tile less 12 px on both sides leaves 16 px, exactly the icon's size.
        layout->setContentsMargins(12, 12, 12, 12);
        auto *icon = new VelmoraIcon(ready ? PhosphorGlyph::checkCircle : PhosphorGlyph::waveform,
                                     PhosphorWeight::regular, 16, this);
        icon->setObjectName(ready ? QStringLiteral("readyGlyph") : QStringLiteral("notReadyGlyph"));
        icon->setTint(ready ? QColor(Qt::darkGreen) : VelmoraBrand::accent());
        layout->addWidget(icon);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is taken from the palette at paint time, so nothing has to be stored or
        // updated when the palette changes.
        painter.setBrush(VelmoraBrand::quaternary(palette()));
        painter.drawRoundedRect(rect(), 12, 12);
    }
};

VelmoraIcon *rowIcon(PhosphorGlyph glyph, QWidget *parent)
{
    auto *icon = new VelmoraIcon(glyph, PhosphorWeight::regular, 16, parent);
    icon->setSecondaryStyle();
    // The 16 px glyph sits in a 20 px column, so with the rows' 12 px spacing their titles line up
    // at 32 px.
    icon->setFixedWidth(20);
    return icon;
}

QWidget *secondaryLabel(const QString &title, PhosphorGlyph glyph, QWidget *parent)
{
    auto *label = new VelmoraLabel(title, glyph, PhosphorWeight::regular, parent);
    label->setFont(VelmoraBrand::font(Style::callout));
    // Keeps the label from growing past its size hint, so the stretch before it takes the spare
    // width and the label stays at the right edge.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    VelmoraBrand::makeSecondary(*label);
    return label;
}

QPushButton *smallButton(const QString &title, QWidget *parent)
{
    // QPushButton reads an ampersand as a mnemonic marker, which is why the title is converted to
    // literal text first.
    auto *button = new QPushButton(MnemonicText::literal(title), parent);
    button->setFont(VelmoraBrand::font(Style::callout));
    return button;
}

} // namespace

// Labels whose wording depends on state are created empty here and filled by the refresh() at the
// end. The permissions are read up front because ready() and the rows look at the cached members
// and do not ask the desktop object. Both service objects are used by later signals and clicks, so
// they must outlive the page.
OverviewSettings::OverviewSettings(SettingsDictation &dictation, SettingsDesktop &desktop, QString &scratchpad,
                                   std::function<void()> onCloseWindow, QWidget *parent)
    : QWidget(parent)
    , m_dictation(dictation)
    , m_desktop(desktop)
    , m_scratchpad(scratchpad)
    , m_microphone(desktop.microphoneStatus())
    , m_accessibility(desktop.accessibilityStatus())
{
    QVBoxLayout *column = &SettingsWidgets::headedPage(*this, QStringLiteral("Your voice, in your words"),
                                                       QStringLiteral("Dictate into any text field on your Mac."));
    // The cards are parented to the widget that carries the column layout, not to this outer
    // widget.
    QWidget *page = column->parentWidget();
    column->addWidget(new MenuBarGuide(std::move(onCloseWindow), page));

    auto *readinessCard = new WorkspaceCard(std::nullopt, page);
    m_readiness = new RebuiltBox([this](QVBoxLayout &rows, QWidget &box) { buildReadiness(rows, box); }, readinessCard);
    m_readiness->setObjectName(QStringLiteral("readiness"));
    readinessCard->addContent(m_readiness);
    readinessCard->addContent(SettingsWidgets::divider(readinessCard));
    // Placed beside the readiness box and not inside it, so rebuilding the rows does not replace
    // this view.
    readinessCard->addContent(new ShortcutReadinessView(dictation, desktop, {}, readinessCard));
    column->addWidget(readinessCard);

    m_lastDictation = new RebuiltBox([this](QVBoxLayout &rows, QWidget &box) { buildLastDictation(rows, box); }, page);
    m_lastDictation->setObjectName(QStringLiteral("lastDictation"));
    column->addWidget(m_lastDictation);

    auto *scratchCard = new WorkspaceCard(QStringLiteral("Try a dictation"), page);
    m_scratchpadHint = text({}, Style::callout, true, scratchCard);
    scratchCard->addContent(m_scratchpadHint);
    auto *frame = new QWidget(scratchCard);
    frame->setObjectName(QStringLiteral("scratchpadFrame"));
    frame->setMinimumHeight(148);
    // Lets a plain QWidget paint the background and border given by its style sheet.
    frame->setAttribute(Qt::WA_StyledBackground);
    // The style sheet holds fixed colour values, so it has to be written again when the palette
    // changes. The id selector keeps the border off the editor inside the frame, and HexArgb
    // preserves the colours' alpha.
    VelmoraBrand::followPalette(*this, [this, frame] {
        const QPalette palette = this->palette();
        frame->setStyleSheet(
            QStringLiteral("#scratchpadFrame { background: %1; border: 1px solid %2; border-radius: 8px; }")
                .arg(VelmoraBrand::canvas(palette).name(QColor::HexArgb),
                     VelmoraBrand::border(palette).name(QColor::HexArgb)));
    });
    auto *frameLayout = new QVBoxLayout(frame);
    // One pixel on each side keeps the editor from covering the frame's 1 px border.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    m_editor = new ScratchpadTextEditor(frame);
    m_editor->setPlaceholder(QStringLiteral("Start with a thought…"));
    m_editor->setAccessibleName(QStringLiteral("Dictation scratchpad"));
    // Loaded before textEdited is connected below, so filling in the existing text is not handled
    // as an edit.
    m_editor->replaceText(m_scratchpad);
    frameLayout->addWidget(m_editor);
    scratchCard->addContent(frame);
    scratchCard->addContent(new DictationSessionFeedback(dictation, desktop, scratchCard));
    auto *footer = new QHBoxLayout;
    m_wordCount = text({}, Style::caption2, true, scratchCard);
    m_wordCount->setObjectName(QStringLiteral("wordCount"));
    m_wordCount->setWordWrap(false);
    footer->addWidget(m_wordCount);
    footer->addStretch();
    m_clear = new QPushButton(QStringLiteral("Clear"), scratchCard);
    m_copy = new QPushButton(scratchCard);
    m_copy->setObjectName(QStringLiteral("copyText"));
    footer->addWidget(m_clear);
    footer->addWidget(m_copy);
    scratchCard->contentLayout()->addLayout(footer);
    column->addWidget(scratchCard);

    m_handsFreeHint = text({}, Style::callout, true, page);
    m_handsFreeHint->setObjectName(QStringLiteral("handsFreeHint"));
    column->addWidget(m_handsFreeHint);
    column->addStretch();

    connect(m_editor, &ScratchpadTextEditor::textEdited, this, &OverviewSettings::setScratchpad);
    connect(m_clear, &QPushButton::clicked, this, [this] { setScratchpad(QString()); });
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(m_scratchpad);
        // The button reads "Copied" from here until setScratchpad() receives a different text.
        m_copied = true;
        refreshScratchpad();
    });

    // Permissions can be changed in System Settings while this page is open, so they are polled;
    // the two connections below cover dictation state and settings.
    m_poll.setInterval(pollInterval);
    connect(&m_poll, &QTimer::timeout, this, &OverviewSettings::readPermissions);
    m_poll.start();
    connect(&m_dictation, &SettingsDictation::stateChanged, this, &OverviewSettings::refresh);
    connect(&m_dictation.settings(), &SettingsStore::changed, this, &OverviewSettings::refresh);
    refresh();
}

// Counts the places where a run of non-space characters begins. "one  two" gives 2 despite the
// double space, "a - b" gives 3 because a lone dash is a run too, and empty or blank text gives 0.
int OverviewSettings::wordCount(const QString &text)
{
    int count = 0;
    bool inWord = false;
    for (const QChar character : text) {
        const bool space = character.isSpace();
        if (!space && !inWord)
            ++count;
        // Updated after the test above, which needs to know whether the previous character
        // belonged to a word.
        inWord = !space;
    }
    return count;
}

// The permissions come from the cached members, while the model and the shortcut are asked live. A
// permission changed outside the app therefore counts from the next readPermissions() on.
bool OverviewSettings::ready() const
{
    return m_microphone == PermissionStatus::Granted && m_accessibility == PermissionStatus::Granted
        && m_dictation.transcriberState().isReady() && m_dictation.shortcutIsActive();
}

// The order of the checks matters: the last title is reached when both permissions and the model
// are in place, which leaves the inactive shortcut as the one failing condition.
QString OverviewSettings::readinessTitle() const
{
    if (ready())
        return QStringLiteral("Ready to dictate");
    if (m_microphone != PermissionStatus::Granted || m_accessibility != PermissionStatus::Granted
        || !m_dictation.transcriberState().isReady())
        return QStringLiteral("Finish setting up");
    return QStringLiteral("Dictation key isn't listening");
}

QString OverviewSettings::keyName() const
{
    return m_dictation.displayName(m_dictation.settings().hotkey());
}

// Runs on the poll timer. Returning early when nothing changed avoids replacing the rows, and any
// button being pressed in them, on each tick.
void OverviewSettings::readPermissions()
{
    m_desktop.recheckPermissions();
    const PermissionStatus microphone = m_desktop.microphoneStatus();
    const PermissionStatus accessibility = m_desktop.accessibilityStatus();
    if (microphone == m_microphone && accessibility == m_accessibility)
        return;
    // Stored before the rebuild, because buildReadiness() reads these members.
    m_microphone = microphone;
    m_accessibility = accessibility;
    m_readiness->rebuild();
}

// Brings the page in line with the dictation state and settings. It does not re-read the
// permissions, and it leaves the "Copied" caption alone.
void OverviewSettings::refresh()
{
    m_readiness->rebuild();
    m_lastDictation->rebuild();
    // Without a message buildLastDictation() adds nothing; hiding the empty box also removes its
    // spacing from the column.
    m_lastDictation->setVisible(m_dictation.statusMessage().has_value());
    m_scratchpadHint->setText(QStringLiteral("Click below and hold ") + keyName()
                              + QStringLiteral(" to speak. This scratchpad is temporary; copy anything you want "
                                               "to keep."));
    m_handsFreeHint->setText(QStringLiteral("Double-press ") + keyName()
                             + QStringLiteral(" for hands-free dictation. Press Esc to finish."));
    m_handsFreeHint->setVisible(m_dictation.settings().handsFree());
    refreshScratchpad();
}

// Both typing and the Clear button come through here. The text is stored before the editor is
// updated, so a textEdited signal carrying the same text would stop at the first check and could
// not loop.
void OverviewSettings::setScratchpad(const QString &text)
{
    if (text == m_scratchpad)
        return;
    m_scratchpad = text;
    m_copied = false;
    m_editor->replaceText(text);
    refreshScratchpad();
}

void OverviewSettings::refreshScratchpad()
{
    m_wordCount->setText(QString::number(wordCount(m_scratchpad)) + QStringLiteral(" words"));
    // Tests for characters, not words: a scratchpad holding just spaces shows a count of 0 but can
    // still be cleared and copied.
    m_clear->setEnabled(!m_scratchpad.isEmpty());
    m_copy->setEnabled(!m_scratchpad.isEmpty());
    m_copy->setText(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy text"));
}

// Fills the readiness box from top to bottom: tile and titles, the two permission rows, then the
// model row. New widgets are parented to the box or to a row within it, not to the page.
void OverviewSettings::buildReadiness(QVBoxLayout &layout, QWidget &box)
{
    // Evaluated once, so the tile and the sentence under the title agree.
    const bool isReady = ready();
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new ReadinessTile(isReady, &box), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel *title = text(readinessTitle(), Style::headline, false, &box);
    title->setObjectName(QStringLiteral("readinessTitle"));
    titles->addWidget(title);
    titles->addWidget(text(isReady ? QStringLiteral("Hold ") + keyName()
                                   + QStringLiteral(", speak, then release to insert your words.")
                                   : QStringLiteral("Check microphone access, the voice model and your dictation key "
                                                    "below."),
                           Style::callout, true, &box));
    top->addLayout(titles, 1);
    layout.addLayout(top);
    layout.addWidget(SettingsWidgets::divider(&box));

    // Adds one row: a granted permission shows "Allowed" and drops the action, otherwise the
    // action goes to a button. The reference captures hold because the helper is called only
    // during this build; the action runs later, so it must not capture locals by reference.
    const auto permissionRow = [&](const QString &title, PhosphorGlyph glyph, bool granted, const QString &name,
                                   std::function<void()> action) {
        auto *row = new QWidget(&box);
        row->setObjectName(name);
        row->setMinimumHeight(28);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        rowLayout->addWidget(rowIcon(glyph, row));
        rowLayout->addWidget(text(title, Style::body, false, row));
        rowLayout->addStretch();
        if (granted) {
            rowLayout->addWidget(secondaryLabel(QStringLiteral("Allowed"), PhosphorGlyph::check, row));
        } else {
            QPushButton *allow = smallButton(QStringLiteral("Allow access"), row);
            connect(allow, &QPushButton::clicked, this, std::move(action));
            rowLayout->addWidget(allow);
        }
        layout.addWidget(row);
    };
    permissionRow(QStringLiteral("Microphone"), PhosphorGlyph::microphone, m_microphone == PermissionStatus::Granted,
                  QStringLiteral("microphoneRow"), [this] {
                      // macOS shows its microphone prompt only while the choice is undecided.
                      // After a refusal the setting has to be changed by the user, so the button
                      // opens that pane instead.
                      if (m_microphone != PermissionStatus::NotDetermined) {
                          m_desktop.openSystemSettings(SystemSettingsPane::microphone);
                          return;
                      }
                      // The answer can arrive after the page has been destroyed, so the callback
                      // holds a guarded pointer and gives up when it is null.
                      QPointer<OverviewSettings> self(this);
                      m_desktop.requestMicrophone([self] {
                          if (!self)
                              return;
                          // Updates the cached value at once instead of waiting for the next poll,
                          // which then finds no difference.
                          self->m_microphone = self->m_desktop.microphoneStatus();
                          self->m_readiness->rebuild();
                      });
                  });
    permissionRow(QStringLiteral("Type into other apps"), PhosphorGlyph::keyboard,
                  m_accessibility == PermissionStatus::Granted, QStringLiteral("accessibilityRow"), [this] {
                      // Neither branch takes a result here; a grant shows up when
                      // readPermissions() next sees the changed status.
                      if (m_desktop.asksTypingConsent())
                          m_desktop.requestTypingAccess();
                      else
                          m_desktop.openSystemSettings(SystemSettingsPane::accessibility);
                  });
    buildModelRow(layout, box);
}

// The first line pairs the title with one status or action chosen from the model's state. Beneath
// it come a progress bar while downloading, a size hint when there is no model to load, or the
// message of a failure.
void OverviewSettings::buildModelRow(QVBoxLayout &layout, QWidget &box)
{
    auto *row = new QWidget(&box);
    row->setObjectName(QStringLiteral("modelRow"));
    row->setMinimumHeight(28);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    VelmoraIcon *icon = rowIcon(PhosphorGlyph::cpu, row);
    // The row can grow to two lines, so the icon is pinned to the top and lowered by 4 px to sit
    // beside the title.
    icon->setContentsMargins(0, 4, 0, 0);
    rowLayout->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    auto *first = new QHBoxLayout;
    first->addWidget(text(QStringLiteral("Voice model"), Style::body, false, row));
    first->addStretch();

    // Kept as a local value because the pointers taken from it below stay in use until the end of
    // the function.
    const TranscriberState state = m_dictation.transcriberState();
    const bool downloaded = m_dictation.modelIsDownloaded();
    // The three captions share one action, prepareModel(); the wording just tells the user what to
    // expect from it.
    const auto prepareButton = [&](const QString &title) {
        QPushButton *button = smallButton(title, row);
        button->setObjectName(QStringLiteral("modelAction"));
        connect(button, &QPushButton::clicked, this, [this] { SettingsWidgets::start(m_dictation.prepareModel()); });
        first->addWidget(button);
    };
    const auto *downloading = std::get_if<TranscriberState::Downloading>(&state.value());
    const auto *failed = std::get_if<TranscriberState::Failed>(&state.value());
    if (downloading) {
        QLabel *progress = text(QStringLiteral("Downloading ") + ModelTexts::percent(downloading->progress),
                                Style::callout, true, row);
        progress->setObjectName(QStringLiteral("downloadPercent"));
        progress->setWordWrap(false);
        first->addWidget(progress);
    } else if (failed || state.is<TranscriberState::ModelMissing>()) {
        // A failure with the model already on disk offers "Prepare model"; the same failure
        // without it offers "Download model".
        prepareButton(downloaded ? QStringLiteral("Prepare model") : QStringLiteral("Download model"));
    } else if (state.is<TranscriberState::Loading>()) {
        // Loading covers two situations: with a preparation running the row shows activity, and
        // without one it offers a button to start it.
        if (m_dictation.isPreparingModel()) {
            first->addWidget(new DictationActivity(row));
            first->addWidget(text(QStringLiteral("Preparing…"), Style::callout, true, row));
        } else {
            prepareButton(QStringLiteral("Load voice model"));
        }
    } else {
        first->addWidget(secondaryLabel(QStringLiteral("Ready offline"), PhosphorGlyph::check, row));
    }
    column->addLayout(first);

    if (downloading) {
        auto *bar = new QProgressBar(row);
        // A range of 1000 moves the bar in tenths of a percent, finer than the text: a progress of
        // 0.4256 sets the bar to 425 while the label reads "42%".
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(downloading->progress * 1000));
        bar->setTextVisible(false);
        column->addWidget(bar);
    }
    // Tied to the missing state, so a failed download shows its message below and not this hint.
    if (state.is<TranscriberState::ModelMissing>() && !downloaded) {
        QLabel *hint = text(ModelTexts::downloadSize(m_dictation.settings().recognitionMode())
                                + QStringLiteral(" to download once. Audio is processed on your Mac."),
                            Style::caption2, true, row);
        hint->setObjectName(QStringLiteral("sizeHint"));
        column->addWidget(hint);
    }
    if (failed) {
        QLabel *message = text(failed->message, Style::caption2, true, row);
        message->setObjectName(QStringLiteral("failureMessage"));
        column->addWidget(message);
    }
    rowLayout->addLayout(column, 1);
    layout.addWidget(row);
}

// Shows the status message, and adds the transcription with a copy button when the last delivery
// needs copying and there is text to copy.
void OverviewSettings::buildLastDictation(QVBoxLayout &layout, QWidget &box)
{
    const auto message = m_dictation.statusMessage();
    if (!message)
        return;
    auto *card = new WorkspaceCard(std::nullopt, &box);
    const bool needsCopy = m_dictation.lastDeliveryNeedsCopy();
    auto *label = new VelmoraLabel(*message, needsCopy ? PhosphorGlyph::clipboardText : PhosphorGlyph::info,
                                   PhosphorWeight::regular, card);
    label->setObjectName(QStringLiteral("statusMessage"));
    label->setFont(VelmoraBrand::font(Style::callout));
    card->addContent(label);
    const QString transcription = m_dictation.lastTranscription();
    if (needsCopy && !transcription.isEmpty()) {
        QLabel *shown = text(transcription, Style::body, false, card);
        shown->setObjectName(QStringLiteral("lastTranscription"));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Limits the preview to the height of four lines, for example 64 px at a line spacing of
        // 16. The copy button still takes the full text.
        shown->setMaximumHeight(shown->fontMetrics().lineSpacing() * 4);
        card->addContent(shown);
        auto *copy = new QPushButton(QStringLiteral("Copy last dictation"), card);
        copy->setObjectName(QStringLiteral("copyLastDictation"));
        VelmoraBrand::makeProminent(*copy, VelmoraBrand::accent());
        // The text is captured by value, so the button copies the transcription displayed in this
        // card even if a newer one has been stored since.
        connect(copy, &QPushButton::clicked, this,
                [transcription] { QGuiApplication::clipboard()->setText(transcription); });
        card->contentLayout()->addWidget(copy, 0, Qt::AlignLeft);
    }
    layout.addWidget(card);
}

} // namespace vrell

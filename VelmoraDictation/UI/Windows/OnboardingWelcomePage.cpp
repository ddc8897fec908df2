/*
 * Builds the opening step: a short pitch in a card and a recorder for choosing the dictation key.
 * A newly captured key goes through the recorder's callback to the dictation controller. What the
 * recorder displays comes the other way, from the settings, through a callback in m_updates that
 * each refresh runs.
 */
#include "OnboardingView.h"

#include "OnboardingPageParts.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/WorkspaceCard.h"
#include "UI/Settings/HotkeyRecorderView.h"
#include "UI/Settings/SettingsDictation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vrell {

using namespace OnboardingPageParts;
using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

namespace {

QWidget *feature(PhosphorGlyph glyph, const QString &title, const QString &message, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new VelmoraIcon(glyph, PhosphorWeight::regular, 20, row);
    // Wider than the 20-pixel icon and the same in each row, so the text columns line up under one
    // another.
    icon->setFixedWidth(28);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->addWidget(text(title, Style::headline, false, row));
    column->addWidget(text(message, Style::callout, true, row));
    layout->addLayout(column, 1);
    return row;
}

} // namespace

QWidget *OnboardingView::buildWelcome()
{
    SettingsDictation &dictation = *m_arguments.dictation;
    auto *page = new QWidget;
    QVBoxLayout *layout = pageColumn(*page, 20);
    heading(*layout, page, pageTitle(Step::welcome),
            QStringLiteral("Speak naturally in any app. Velmora Vrell turns your voice into text, right on your Mac."));
    auto *card = new WorkspaceCard(std::nullopt, page);
    card->addContent(feature(PhosphorGlyph::textCursor, QStringLiteral("Write wherever you work"),
                             QStringLiteral("Messages, notes, emails and more."), card));
    card->addContent(SettingsWidgets::divider(card));
    card->addContent(feature(PhosphorGlyph::shieldCheck, QStringLiteral("Keep your voice private"),
                             QStringLiteral("Microphone audio stays on this Mac."), card));
    layout->addWidget(card);

    auto *keyRow = new QHBoxLayout;
    keyRow->setSpacing(16);
    keyRow->addWidget(text(QStringLiteral("Your dictation key"), Style::headline, false, page));
    keyRow->addStretch();
    // The callbacks report when capturing starts or ends, tell whether a change is allowed now,
    // and pass on the chosen hotkey. They hold a reference to the controller, which must outlive
    // the view.
    auto *recorder = new HotkeyRecorderView(
        {[&dictation](bool capturing) { dictation.setCapturingShortcut(capturing); },
         [&dictation] { return dictation.canChangeShortcuts() && !dictation.isCapturingShortcut(); },
         [&dictation](const Hotkey &hotkey) { dictation.updateHotkey(hotkey); }},
        page);
    recorder->setObjectName(QStringLiteral("dictationKey"));
    // Where the controller demands a chord, the recorder is limited to chords; otherwise it takes
    // any key. This is decided once, when the page is built.
    recorder->setKeys(dictation.dictationKeyMustBeChord() ? KeyCaptureWindow::Keys::chords
                                                          : KeyCaptureWindow::Keys::any);
    keyRow->addWidget(recorder);
    auto *keyColumn = new QVBoxLayout;
    keyColumn->setSpacing(12);
    keyColumn->addLayout(keyRow);
    // The recorder supplies this note, but it is placed here, below the whole row and not beside
    // the key.
    keyColumn->addWidget(recorder->note());
    keyColumn->addWidget(
        text(QStringLiteral("Hold to talk, release to insert. Click the shortcut to choose a different key."),
             Style::callout, true, page));
    layout->addLayout(keyColumn);
    QPointer<HotkeyRecorderView> shown(recorder);
    // Skipped during a recording, because the poll refreshes every second and would overwrite the
    // recorder's display in the middle of a capture. The guarded pointer covers a recorder already
    // deleted with its page.
    m_updates.push_back([shown, &dictation] {
        if (shown && !shown->isRecording())
            shown->setHotkey(dictation.settings().hotkey(), dictation.displayName(dictation.settings().hotkey()));
    });
    return page;
}

} // namespace vrell

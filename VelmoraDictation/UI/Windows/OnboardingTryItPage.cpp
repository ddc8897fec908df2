/*
 * Builds the last setup step, where the user dictates into a scratch field and sees whether the
 * words arrived. Edits go from the field into m_setupText and on to refresh(), which looks for the
 * last transcription in that text and has the outcome box rebuilt when the result changes. The
 * message and the shortcut notice follow the state through a callback in m_updates, run on each
 * refresh.
 */
#include "OnboardingView.h"

#include "OnboardingPageParts.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/MenuBarGuide.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/Settings/DictationSessionFeedback.h"
#include "UI/Settings/ScratchpadFrame.h"
#include "UI/Settings/ScratchpadTextEditor.h"
#include "UI/Settings/SettingsDictation.h"
#include "UI/Settings/ShortcutReadinessView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {

using namespace OnboardingPageParts;
using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

QWidget *OnboardingView::buildTryIt()
{
    SettingsDictation &dictation = *m_arguments.dictation;
    auto *page = new QWidget;
    QVBoxLayout *layout = pageColumn(*page, 16);
    auto *message = heading(*layout, page, pageTitle(Step::tryIt), {});

    auto *readiness = new ShortcutReadinessView(
        dictation, *m_arguments.desktop,
        [this] {
            if (m_scratchpad)
                m_scratchpad->setFocusRequest(++m_scratchpadFocusRequest);
        },
        page);
    layout->addWidget(readiness);

    auto *column = new QVBoxLayout;
    column->setSpacing(12);
    m_scratchpad = new ScratchpadTextEditor(page);
    m_scratchpad->setObjectName(QStringLiteral("tryScratchpad"));
    m_scratchpad->setPlaceholder(QStringLiteral("Say something like “This is my first dictation with Velmora Vrell.”"));
    m_scratchpad->setAccessibleName(QStringLiteral("Try dictation here"));
    m_scratchpad->setFixedHeight(158);
    // Text from an earlier visit is put back before textEdited is connected, so filling the field
    // cannot call refresh() on a half-built page.
    m_scratchpad->replaceText(m_setupText);
    connect(m_scratchpad, &ScratchpadTextEditor::textEdited, this, [this](const QString &edited) {
        // Kept in the view because the field is deleted with its page. Erasing the dictated words
        // turns a shown success back into the copy offer.
        m_setupText = edited;
        refresh();
    });
    // The field takes focus on arrival.
    m_scratchpad->setFocusRequest(++m_scratchpadFocusRequest);
    column->addWidget(new ScratchpadFrame(*m_scratchpad, page));
    // Not registered through follow(): refresh() rebuilds this box only when the outcome code
    // changes, not on every poll tick.
    m_tryOutcome = new RebuiltBox([this](QVBoxLayout &rows, QWidget &box) { buildTryOutcome(rows, box); }, page);
    column->addWidget(m_tryOutcome);
    layout->addLayout(column);
    layout->addWidget(new MenuBarGuide({}, page));

    QPointer<QLabel> shownMessage(message);
    QPointer<ShortcutReadinessView> shownReadiness(readiness);
    // First run by the refresh() that ends showStep(), which fills the message left empty above;
    // later runs pick up a changed hotkey.
    m_updates.push_back([shownMessage, shownReadiness, &dictation] {
        if (!shownMessage || !shownReadiness)
            return;
        shownMessage->setText(QStringLiteral("Hold ") + dictation.displayName(dictation.settings().hotkey())
                              + QStringLiteral(", say a sentence, then release. Your words should appear below."));
        shownReadiness->setVisible(!dictation.shortcutIsActive());
    });
    return page;
}

void OnboardingView::buildTryOutcome(QVBoxLayout &layout, QWidget &box)
{
    SettingsDictation &dictation = *m_arguments.dictation;
    const bool busy = sessionInProgress(dictation);
    const bool inserted = insertedDictation(m_recognizedDuringTry, dictation.lastTranscription(), m_setupText);
    // While a session runs the feedback stays up, even if the field already holds the last words.
    if (inserted && !busy) {
        auto *done = new VelmoraLabel(QStringLiteral("Your words are here. You're ready to go."),
                                      PhosphorGlyph::checkCircle, PhosphorWeight::regular, &box);
        done->setObjectName(QStringLiteral("insertedLabel"));
        layout.addWidget(done);
    } else {
        layout.addWidget(new DictationSessionFeedback(dictation, *m_arguments.desktop, &box));
    }
    // Offered when a new transcription came but the field lacks it, as when the field holds "Hi"
    // and the transcription is "Good morning".
    if (m_recognizedDuringTry && !inserted && !busy) {
        auto *row = new QHBoxLayout;
        row->addWidget(
            text(QStringLiteral("Dictation recognized. You can also copy it."), Style::caption2, true, &box));
        row->addStretch();
        auto *copy = new QPushButton(QStringLiteral("Copy text"), &box);
        copy->setObjectName(QStringLiteral("copyText"));
        // The transcription is read at the click, so a newer one is copied even if the button was
        // built for an earlier one.
        connect(copy, &QPushButton::clicked, this, [&dictation] {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(dictation.lastTranscription());
        });
        row->addWidget(copy);
        layout.addLayout(row);
    }
}

} // namespace vrell

/*
 * Shows the current state of dictation as a small block that is built anew on changes, not updated
 * in place. A state change of SettingsDictation or a change in its settings makes the RebuiltBox
 * call build(), which picks the rows for the current phase: recording, transcribing, failed or
 * idle. Only the recording rows have a moving part, the level meter, which a timer feeds through
 * readLevel() between rebuilds. build() therefore also governs the timer and the meter pointer,
 * and the two must change together.
 */
#include "DictationSessionFeedback.h"

#include "SettingsDesktop.h"
#include "SettingsDictation.h"
#include "SettingsWidgets.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/DictationActivity.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/Indicator/LevelMeter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

namespace vrell {

using Style = VelmoraBrand::TextStyle;

namespace {

} // namespace

DictationSessionFeedback::DictationSessionFeedback(SettingsDictation &dictation, SettingsDesktop &desktop,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_dictation(dictation)
    , m_desktop(desktop)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The box calls back into this object, so build() may use members but should put its widgets
    // in the box it is handed.
    m_content = new RebuiltBox([this](QVBoxLayout &rows, QWidget &box) { build(rows, box); }, this);
    layout->addWidget(m_content);
    m_levelTimer.setInterval(levelInterval);
    connect(&m_levelTimer, &QTimer::timeout, this, &DictationSessionFeedback::readLevel);
    connect(&m_dictation, &SettingsDictation::stateChanged, m_content, &RebuiltBox::rebuild);
    // Settings matter as well, since the idle line names the dictation key.
    connect(&m_dictation.settings(), &SettingsStore::changed, m_content, &RebuiltBox::rebuild);
}

// Rounds down, so 0.999 reads "99 percent" and 100 needs a full 1.0. The value is not clamped.
QString DictationSessionFeedback::levelText(float level)
{
    // In single precision, as the level is kept: 0.9 reads 90, not 89.
    return QString::number(static_cast<int>(std::floor(level * 100.0f))) + QStringLiteral(" percent");
}

// The order of the tests is the order of precedence: with neither the key connected nor the
// microphone allowed, the line speaks of the key, and the microphone's turn comes once the key and
// the voice model are ready.
DictationSessionFeedback::IdleLine DictationSessionFeedback::idleLine() const
{
    if (const auto message = m_dictation.statusMessage())
        return {*message, PhosphorGlyph::info};
    if (!m_dictation.shortcutIsActive())
        return {QStringLiteral("Waiting for the dictation key to connect."), PhosphorGlyph::microphoneSlash};
    if (!m_dictation.transcriberState().isReady())
        return {QStringLiteral("Waiting for the voice model to be ready."), PhosphorGlyph::cpu};
    if (m_desktop.microphoneStatus() != PermissionStatus::Granted)
        return {QStringLiteral("Microphone access is needed before recording."), PhosphorGlyph::microphoneSlash};
    return {QStringLiteral("Ready. Hold ") + m_dictation.displayName(m_dictation.settings().hotkey())
                + QStringLiteral(" to start listening."),
            PhosphorGlyph::microphone};
}

void DictationSessionFeedback::build(QVBoxLayout &layout, QWidget &box)
{
    // An earlier meter belongs to rows that are being replaced, so the pointer is dropped and the
    // timer stopped before anything else. Every phase passes through here; only the recording
    // branch sets both up again.
    m_meter = nullptr;
    m_levelTimer.stop();
    const DictationPhase phase = m_dictation.phase();
    QFont callout = VelmoraBrand::font(Style::callout);
    if (phase.is<DictationPhase::Recording>()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *label = new VelmoraLabel(QStringLiteral("Listening to your microphone…"), PhosphorGlyph::microphone,
                                       PhosphorWeight::fill, &box);
        label->setFont(callout);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, VelmoraBrand::accent());
        label->setPalette(palette);
        row->addWidget(label);
        // Pushes the meter to the right end of the row.
        row->addStretch();
        m_meter = new LevelMeter(levelBars, QSize(72, 20), &box);
        m_meter->setObjectName(QStringLiteral("levelMeter"));
        m_meter->setAccessibleName(QStringLiteral("Microphone input level"));
        row->addWidget(m_meter);
        layout.addLayout(row);
        layout.addWidget(SettingsWidgets::text(
            QStringLiteral("Release your key to finish. In hands-free mode, press Esc."), Style::caption2, true, &box));
        // Gives the new meter a value at once instead of leaving it without one until the first
        // tick, 50 ms later.
        readLevel();
        m_levelTimer.start();
        return;
    }
    if (phase.is<DictationPhase::Transcribing>()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new DictationActivity(&box));
        row->addWidget(SettingsWidgets::text(QStringLiteral("Turning speech into text…"), Style::callout, true, &box));
        row->addStretch();
        layout.addLayout(row);
        return;
    }
    if (const auto message = phase.errorMessage()) {
        auto *label = new VelmoraLabel(*message, PhosphorGlyph::warning, PhosphorWeight::regular, &box);
        label->setObjectName(QStringLiteral("errorLine"));
        label->setFont(callout);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        label->setPalette(palette);
        layout.addWidget(label);
        return;
    }
    // No other phase matched, so the line tells what dictation is waiting for, or that it is
    // ready.
    const IdleLine line = idleLine();
    auto *label = new VelmoraLabel(line.text, line.glyph, PhosphorWeight::regular, &box);
    label->setObjectName(QStringLiteral("idleLine"));
    label->setFont(callout);
    VelmoraBrand::makeSecondary(*label);
    layout.addWidget(label);
}

void DictationSessionFeedback::readLevel()
{
    // There is a meter only while the recording rows are shown.
    if (!m_meter)
        return;
    const float level = m_dictation.recorderLevel();
    m_meter->setLevel(level);
    m_meter->setAccessibleDescription(levelText(level));
}

} // namespace vrell

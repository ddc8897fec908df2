#pragma once

#include "UI/Brand/PhosphorGlyph.h"

#include <QTimer>
#include <QWidget>

class QVBoxLayout;

namespace vrell {

class LevelMeter;
class RebuiltBox;
class SettingsDesktop;
class SettingsDictation;

// One or two lines on what dictation is doing now and, while idle, the
// first thing that still stands before a dictation; while recording, the
// microphone's level.
class DictationSessionFeedback final : public QWidget {
    Q_OBJECT

public:
    static constexpr int levelInterval = 50; // milliseconds: at most 20 redraws a second
    static constexpr int levelBars = 12;

    // Both must outlive the view.
    DictationSessionFeedback(SettingsDictation &dictation, SettingsDesktop &desktop, QWidget *parent = nullptr);

    // "37 percent" for 0.374: what assistive technologies read of the meter.
    static QString levelText(float level);
    // The idle line, by the readiness rules: the first that applies.
    struct IdleLine {
        QString text;
        PhosphorGlyph glyph;
    };
    IdleLine idleLine() const;

private:
    void build(QVBoxLayout &layout, QWidget &box);
    void readLevel();

    SettingsDictation &m_dictation;
    SettingsDesktop &m_desktop;
    RebuiltBox *m_content;
    LevelMeter *m_meter = nullptr;
    QTimer m_levelTimer;
};

} // namespace vrell

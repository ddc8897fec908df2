#pragma once

#include "IndicatorCard.h"

class QFrame;

namespace vrell {

class VelmoraIcon;

// Asks before anything of a meeting is recorded: the offer ("Take notes",
// "Not now", copy a consent message) or, while the local model is missing,
// its one-time preparation.
class IndicatorConsentCard final : public IndicatorCard {
    Q_OBJECT

public:
    IndicatorConsentCard(IndicatorModel &model, const DisplayAccessibilityOptions &options, int contentWidth,
                         QWidget *parent = nullptr);

    void refresh() override;

    static QString title(const IndicatorState &state);
    static QString subtitle(const IndicatorState &state);
    static QString explanation(const IndicatorState &state);

    QLabel *headingTitle() const { return m_headingTitle; }
    QLabel *explanationLabel() const { return m_explanation; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *declineButton() const { return m_decline; }
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *copyButton() const { return m_copy; }
    QLabel *copyLabel() const { return m_copyLabel; }

private:
    QLabel *m_explanation;
    QLabel *m_message;
    QPushButton *m_decline;
    QPushButton *m_primary;
    QFrame *m_divider;
    QPushButton *m_copy;
    VelmoraIcon *m_copyIcon;
    VelmoraIcon *m_copiedIcon;
    QLabel *m_copyLabel;
};

} // namespace vrell

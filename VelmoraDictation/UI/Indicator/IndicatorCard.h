#pragma once

#include "IndicatorModel.h"
#include "Platform/DisplayAccessibility.h"
#include "UI/Brand/PhosphorGlyph.h"

#include <QFont>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vrell {

// The content of one indicator card. A card keeps no state of its own: it
// redraws from the model in `refresh()` and its buttons call the model's
// actions as they are set when pressed.
class IndicatorCard : public QWidget {
    Q_OBJECT

public:
    enum class ButtonStyle { standard, prominent, stop, plain, small };

    IndicatorCard(IndicatorModel &model, const DisplayAccessibilityOptions &options, int contentWidth,
                  QWidget *parent = nullptr);

    virtual void refresh() = 0;

    // The buttons the keys act on: Escape, Return and Ctrl+period.
    QAbstractButton *cancelButton() const { return m_cancelButton; }
    QAbstractButton *defaultButton() const { return m_defaultButton; }
    QAbstractButton *stopButton() const { return m_stopButton; }

    // The system font at a size in device-independent pixels, the unit of
    // every indicator size.
    static QFont font(qreal size, QFont::Weight weight);

protected:
    static QLabel *text(const QString &text, qreal pointSize, QFont::Weight weight, bool secondary, bool wraps);
    static QPushButton *button(const QString &title, ButtonStyle style);
    static QProgressBar *busyIndicator();
    // Icon, title and subtitle: the heading of the meeting cards.
    QWidget *heading(PhosphorGlyph glyph, const QString &title, const QString &subtitle);
    QPushButton *actionButton(const QString &title, ButtonStyle style, IndicatorModel::ActionField action);

    const IndicatorState &state() const { return m_model.state(); }

    IndicatorModel &m_model;
    DisplayAccessibilityOptions m_options;
    int m_contentWidth;
    QLabel *m_headingTitle = nullptr;
    QLabel *m_headingSubtitle = nullptr;
    QAbstractButton *m_cancelButton = nullptr;
    QAbstractButton *m_defaultButton = nullptr;
    QAbstractButton *m_stopButton = nullptr;
};

} // namespace vrell

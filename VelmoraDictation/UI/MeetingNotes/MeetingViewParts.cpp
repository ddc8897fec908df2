/*
 * Builds the labels, buttons, tooltips and icons of the meeting views, and keeps texts literal
 * where Qt would otherwise guess markup. The builders create a widget, style it and hand it back.
 * Line limiting is the part that keeps state: limitLines hangs one LineLimit on a label, whose
 * event filter takes over the painting and asks clampedLines for the lines to draw.
 */
#include "MeetingViewParts.h"

#include "UI/Brand/MnemonicText.h"
#include "UI/Brand/PhosphorImages.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

namespace vrell::MeetingViewParts {

namespace {

// Draws a wrapping label's text in at most its number of lines, the last
// one cut with "…" when the text goes on; the label keeps its whole text.
class LineLimit final : public QObject {
public:
    // limitLines finds an existing limit by this object name and casts it without a check, so no
    // other direct child of the label may carry the name.
    static inline const QString name = QStringLiteral("lineLimit");

    LineLimit(QLabel &label, int lines)
        : QObject(&label)
        , m_lines(lines)
    {
        setObjectName(name);
        label.installEventFilter(this);
    }

    void setLines(int lines) { m_lines = lines; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *label = static_cast<QLabel *>(watched);
        const QRect area = label->contentsRect();
        const int lineHeight = QFontMetrics(label->font()).lineSpacing();
        QPainter painter(label);
        painter.setFont(label->font());
        painter.setPen(label->palette().color(label->foregroundRole()));
        int top = area.top();
        for (const QString &line : clampedLines(label->text(), label->font(), area.width(), m_lines)) {
            painter.drawText(QRect(area.left(), top, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignTop, line);
            top += lineHeight;
        }
        // Returning true keeps the label from painting its full text over these lines.
        return true;
    }

private:
    int m_lines;
};

} // namespace

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, parent);
    makeSecondary(*label);
    return label;
}

QString plainToolTip(const QString &text)
{
    // Qt tooltips guess their format. Text that looks like markup is escaped, and pre-wrap then
    // keeps its line breaks and runs of spaces.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

void makeSecondary(QWidget &widget)
{
    VelmoraBrand::makeSecondary(widget);
}

void useTabularDigits(QFont &font)
{
    // The desktop's monospace family keeps every digit the same width.
    font.setFamilies({QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
}

QProgressBar *spinner(int width)
{
    auto *busy = new QProgressBar;
    // A range of 0 to 0 puts the bar in Qt's busy state. The bar has no parent yet, so the caller
    // must place or own it.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(width, 6);
    return busy;
}

QFrame *divider(QWidget *parent)
{
    return VelmoraBrand::divider(parent);
}

void limitLines(QLabel &label, int lines)
{
    label.setWordWrap(true);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Height and tooltip come from the font and text of this moment, so set both before calling
    // and call again after a change. With a line spacing of 18, three lines allow a height of 54.
    label.setMaximumHeight(QFontMetrics(label.font()).lineSpacing() * lines);
    label.setToolTip(plainToolTip(label.text()));
    // Views limit their labels again with each new value: one limit each.
    if (auto *limit = label.findChild<QObject *>(LineLimit::name, Qt::FindDirectChildrenOnly))
        static_cast<LineLimit *>(limit)->setLines(lines);
    else
        new LineLimit(label, lines);
}

QStringList clampedLines(const QString &text, const QFont &font, int width, int lines)
{
    QString flowing = text;
    // One character replaces one, so positions in the layout also hold in `text`.
    flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flowing, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid() && shown.size() < lines; line = layout.createLine()) {
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text, its breaks folded into spaces, and
        // is elided to fit: three short lines a, b and c limited to two lines give "a" and "b c".
        if (shown.size() == lines - 1) {
            QString rest = text.mid(line.textStart()).simplified();
            shown.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        shown.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown;
}

QPushButton *linkButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(MnemonicText::literal(title), parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    VelmoraBrand::makeLink(*button);
    return button;
}

QToolButton *menuButton(const QString &title, QMenu *menu, const QFont &font, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(MnemonicText::literal(title));
    button->setFont(font);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // setMenu does not take ownership, so the menu must be kept alive elsewhere.
    button->setMenu(menu);
    return button;
}

QIcon glyphIcon(PhosphorGlyph glyph, const QColor &colour, int size, PhosphorWeight weight)
{
    // Twice the pixels at a ratio of 2: size 16 gives a 32 by 32 pixmap that is still painted in
    // 16 by 16 coordinates.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    PhosphorImageSet::shipped().paint(painter, QRectF(0, 0, size, size), glyph, weight, colour);
    painter.end();
    return QIcon(pixmap);
}

} // namespace vrell::MeetingViewParts

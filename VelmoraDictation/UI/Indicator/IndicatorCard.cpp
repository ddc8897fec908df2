/*
 * Builds the fonts, labels, buttons and headings that the indicator cards share. The factories
 * return widgets without a parent, so the card must put each into a layout, which then gives it an
 * owner. The model is held by reference and has to outlive the card. Nothing here connects to
 * `changed()`, so a card shows a new state only after `refresh()` is called.
 */
#include "IndicatorCard.h"

#include "UI/Brand/BrandText.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {

IndicatorCard::IndicatorCard(IndicatorModel &model, const DisplayAccessibilityOptions &options, int contentWidth,
                             QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_options(options)
    , m_contentWidth(contentWidth)
{
}

QFont IndicatorCard::font(qreal size, QFont::Weight weight)
{
    return VelmoraBrand::systemFont(size, weight);
}

QLabel *IndicatorCard::text(const QString &text, qreal size, QFont::Weight weight, bool secondary, bool wraps)
{
    QLabel *label = brandLabel(text, font(size, weight), secondary, nullptr);
    label->setWordWrap(wraps);
    return label;
}

QPushButton *IndicatorCard::button(const QString &title, ButtonStyle style)
{
    auto *button = new QPushButton(MnemonicText::literal(title));
    // Keeps focus alone from turning a button into a dialog's default one.
    button->setAutoDefault(false);
    button->setFont(font(13, QFont::Normal));
    switch (style) {
    case ButtonStyle::standard:
        break;
    // Both styles share one look and differ in colour: red for stop, the accent for prominent.
    case ButtonStyle::prominent:
    case ButtonStyle::stop: {
        VelmoraBrand::makeProminent(*button, style == ButtonStyle::stop ? QColor(255, 59, 48) : VelmoraBrand::accent());
        break;
    }
    case ButtonStyle::plain:
        button->setFlat(true);
        // The `QLabel` rule reaches labels placed inside the button. `HexArgb` keeps the colour's
        // alpha, which the default `name()` format would drop.
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"
                                             " QLabel { color: %1; }")
                                  .arg(VelmoraBrand::secondary(button->palette()).name(QColor::HexArgb)));
        break;
    case ButtonStyle::small:
        button->setFont(font(11, QFont::Normal));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        break;
    }
    return button;
}

QProgressBar *IndicatorCard::busyIndicator()
{
    auto *busy = new QProgressBar;
    // An empty range makes Qt draw a moving busy bar instead of a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(48, 8);
    return busy;
}

QWidget *IndicatorCard::heading(PhosphorGlyph glyph, const QString &title, const QString &subtitle)
{
    auto *heading = new QWidget;
    auto *row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(11);
    auto *icon = new VelmoraIcon(glyph, PhosphorWeight::regular, 22);
    icon->setSecondaryStyle();
    auto *iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 1, 0, 0);
    iconColumn->addWidget(icon);
    iconColumn->addStretch();
    row->addLayout(iconColumn);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Both labels are kept in members so that `refresh()` can rewrite them; a card has to call
    // `heading()` before it touches them.
    m_headingTitle = text(title, 15, QFont::DemiBold, false, true);
    m_headingSubtitle = text(subtitle, 11, QFont::Normal, true, true);
    texts->addWidget(m_headingTitle);
    texts->addWidget(m_headingSubtitle);
    row->addLayout(texts, 1);
    return heading;
}

QPushButton *IndicatorCard::actionButton(const QString &title, ButtonStyle style, IndicatorModel::ActionField action)
{
    // The class name is needed because the local variable `button` hides the method.
    QPushButton *button = IndicatorCard::button(title, style);
    IndicatorModel *model = &m_model;
    // The connection stores which action field to read, not the function in it, so an action
    // replaced after construction is still the one that runs.
    connect(button, &QPushButton::clicked, this, [model, action] { model->trigger(action); });
    return button;
}

} // namespace vrell

/*
 * Supplies the pieces the onboarding pages share: the column layout, the heading and the
 * permission row. A page usually makes its column first and then passes it to the heading, and
 * widgets get the page or row as their parent, which deletes them with it.
 */
#include "OnboardingPageParts.h"

#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/Settings/SettingsDictation.h"
#include "UI/Settings/SettingsWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vrell::OnboardingPageParts {

using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

bool sessionInProgress(const SettingsDictation &dictation)
{
    return dictation.phase().isBusy();
}

QVBoxLayout *pageColumn(QWidget &page, int spacing)
{
    auto *layout = new QVBoxLayout(&page);
    // Margins are zero, so any space around the column has to come from whatever holds the page.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel *heading(QVBoxLayout &layout, QWidget *page, const QString &title, const QString &message)
{
    auto *titleLabel = text(title, Style::title2, false, page);
    titleLabel->setObjectName(QStringLiteral("pageTitle"));
    // Changes the weight on a copy of the label's font, which keeps the size and family of the
    // title style.
    QFont font = titleLabel->font();
    font.setWeight(QFont::DemiBold);
    titleLabel->setFont(font);
    layout.addWidget(titleLabel);
    auto *messageLabel = text(message, Style::body, true, page);
    messageLabel->setObjectName(QStringLiteral("pageMessage"));
    layout.addWidget(messageLabel);
    // Returned so that a page can change the message later, as the behavior page does when the
    // recognition mode differs.
    return messageLabel;
}

QWidget *permissionStatus(PhosphorGlyph glyph, const QString &title, bool granted, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new VelmoraIcon(glyph, PhosphorWeight::regular, 16, row);
    // The 16 pixel glyph sits in a 20 pixel column, so titles line up across rows whatever the
    // glyph's shape.
    icon->setFixedWidth(20);
    layout->addWidget(icon);
    layout->addWidget(text(title, Style::headline, false, row));
    // Takes up the spare width, pushing the access state to the right edge.
    layout->addStretch();
    layout->addWidget(new VelmoraLabel(granted ? QStringLiteral("Allowed") : QStringLiteral("Access needed"),
                                       granted ? PhosphorGlyph::checkCircle : PhosphorGlyph::circle,
                                       PhosphorWeight::regular, row));
    return row;
}

} // namespace vrell::OnboardingPageParts

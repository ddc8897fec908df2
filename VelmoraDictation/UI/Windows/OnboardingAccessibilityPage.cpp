/*
 * Builds the onboarding page that asks for typing access. The heading and the closing note are
 * made once, while the card between them is made by a callback that reads the permission status
 * each time it runs. Until access is granted the card also lists three numbered steps, worded for
 * the kind of desktop.
 */
#include "OnboardingView.h"

#include "OnboardingPageParts.h"
#include "UI/Brand/WorkspaceCard.h"
#include "UI/Settings/SettingsDesktop.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vrell {

using namespace OnboardingPageParts;
using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

namespace {

QWidget *instruction(int number, const QString &instructionText, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *badge = text(QString::number(number), Style::caption2, false, row);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(20, 20);
    // A radius of 10 is half of the fixed 20 by 20 size, which turns the square label into a
    // circle.
    badge->setStyleSheet(QStringLiteral("border-radius: 10px; background: rgba(128, 128, 128, 0.18);"));
    layout->addWidget(badge);
    layout->addWidget(text(instructionText, Style::callout, false, row), 1);
    return row;
}

} // namespace

QWidget *OnboardingView::buildAccessibility()
{
    auto *page = new QWidget;
    QVBoxLayout *layout = pageColumn(*page, 20);
    // Read once and captured by value below, so the heading and the steps describe the same way of
    // granting access however often the card is rebuilt.
    const bool asksConsent = m_arguments.desktop->asksTypingConsent();
    heading(*layout, page, pageTitle(Step::accessibility),
            asksConsent ? QStringLiteral("Typing access lets your shortcut work across apps and lets Velmora Vrell "
                                         "insert your words. Your desktop asks you once to allow it.")
                        : QStringLiteral("Accessibility access lets your shortcut work across apps and lets Velmora "
                                         "Vrell insert your words."));
    auto *box = new RebuiltBox(
        [this, asksConsent](QVBoxLayout &rows, QWidget &parent) {
            // Read inside the callback, not captured when the page is built, so a rebuild after
            // the user grants access drops the steps and shows the new state.
            const bool granted = m_axStatus == PermissionStatus::Granted;
            auto *card = new WorkspaceCard(std::nullopt, &parent);
            card->addContent(permissionStatus(PhosphorGlyph::keyboard, QStringLiteral("Typing access"), granted, card));
            if (!granted) {
                card->addContent(SettingsWidgets::divider(card));
                if (asksConsent) {
                    // The desktop's own dialog asks; nothing is set in its settings.
                    card->addContent(instruction(1, QStringLiteral("Choose Allow typing below."), card));
                    card->addContent(instruction(
                        2, QStringLiteral("In your desktop’s dialog, allow remote interaction with the keyboard."),
                        card));
                } else {
                    card->addContent(instruction(1, QStringLiteral("Open Privacy & Security → Accessibility."), card));
                    card->addContent(instruction(
                        2, QStringLiteral("Enable Velmora Vrell. Use the + button to add it if needed."), card));
                }
                // Shared by both branches, so each of them has to supply exactly steps 1 and 2 for
                // the numbering to hold.
                card->addContent(instruction(3, QStringLiteral("Return here and choose Continue."), card));
            }
            rows.addWidget(card);
        },
        page);
    follow(*layout, box);
    layout->addWidget(
        text(QStringLiteral("You can change this access at any time in System Settings."), Style::callout, true, page));
    return page;
}

} // namespace vrell

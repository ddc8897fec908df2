/*
 * Builds the onboarding page that asks for microphone access. The heading is fixed, and a callback
 * makes the card below it from the permission status at the time it runs.
 */
#include "OnboardingView.h"

#include "OnboardingPageParts.h"
#include "UI/Brand/WorkspaceCard.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vrell {

using namespace OnboardingPageParts;
using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

QWidget *OnboardingView::buildMicrophone()
{
    auto *page = new QWidget;
    QVBoxLayout *layout = pageColumn(*page, 20);
    heading(*layout, page, pageTitle(Step::microphone),
            QStringLiteral("Allow microphone access to record your voice during a dictation."));
    auto *box = new RebuiltBox(
        [this](QVBoxLayout &rows, QWidget &parent) {
            rows.setSpacing(20);
            const bool granted = m_micStatus == PermissionStatus::Granted;
            auto *card = new WorkspaceCard(std::nullopt, &parent);
            card->addContent(permissionStatus(PhosphorGlyph::microphone, QStringLiteral("Microphone"), granted, card));
            card->addContent(SettingsWidgets::divider(card));
            // Every status other than granted shows the explanation, so a user who has not been
            // asked yet and one who refused read the same card.
            card->addContent(text(granted ? QStringLiteral("Microphone access is ready. Continue when you're ready.")
                                          : QStringLiteral("The microphone is used only while you dictate. Your "
                                                           "audio is processed on this Mac."),
                                  Style::body, false, card));
            rows.addWidget(card);
            // Only a refusal adds the way through System Settings. A user who has not decided yet
            // is not sent there, and one who has granted access sees just the card.
            if (m_micStatus == PermissionStatus::Denied) {
                rows.addWidget(text(QStringLiteral("In System Settings, open Privacy & Security → Microphone and "
                                                   "enable Velmora Vrell. Then return here and choose Continue."),
                                    Style::callout, true, &parent));
            }
        },
        page);
    follow(*layout, box);
    return page;
}

} // namespace vrell

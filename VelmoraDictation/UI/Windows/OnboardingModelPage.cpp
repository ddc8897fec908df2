/*
 * Builds the onboarding page for choosing recognition and preparing the voice model, reusing the
 * settings view for the choice itself and adding a notice about the connection.
 */
#include "OnboardingView.h"

#include "OnboardingPageParts.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/Settings/RecognitionSettingsView.h"
#include "UI/Settings/SettingsDictation.h"

#include <QVBoxLayout>

namespace vrell {

using namespace OnboardingPageParts;

QWidget *OnboardingView::buildModel()
{
    auto *page = new QWidget;
    QVBoxLayout *layout = pageColumn(*page, 20);
    heading(*layout, page, pageTitle(Step::model),
            QStringLiteral("Choose recognition for the languages you speak, then prepare the voice model. You can "
                           "change this later in Dictation settings."));
    layout->addWidget(new RecognitionSettingsView(*m_arguments.dictation, false, {}, page));
    auto *offline = new VelmoraLabel(QStringLiteral("Connect to the internet to download the model."),
                                     PhosphorGlyph::wifiSlash, PhosphorWeight::regular, page);
    offline->setObjectName(QStringLiteral("offlineNotice"));
    layout->addWidget(offline);
    QPointer<VelmoraLabel> shown(offline);
    m_updates.push_back([this, shown] {
        // The notice needs both conditions: offline with the model already downloaded hides it, as
        // does being online without the model. The guarded pointer turns the update into a no-op
        // once the page is deleted.
        if (shown)
            shown->setVisible(!m_isOnline && !m_arguments.dictation->modelIsDownloaded());
    });
    return page;
}

} // namespace vrell

#include "QuorinDeskInstallerView.h"

#include "Integrations/QuorinDeskInstaller.h"
#include "Integrations/QuorinDeskInstallerBlock.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Settings/SettingsWidgets.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {

namespace {
using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;
} // namespace

QuorinDeskInstallerView::QuorinDeskInstallerView(QuorinDeskInstaller &installer, std::function<bool()> eligible,
                                                 std::function<bool()> canPresent, QWidget *parent)
    : QWidget(parent)
    , m_installer(installer)
    , m_eligible(std::move(eligible))
    , m_canPresent(std::move(canPresent))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_box = new RebuiltBox(
        [this](QVBoxLayout &rows, QWidget &box) {
            const QuorinDeskInstallerBlock block = QuorinDeskInstallerBlock::of(m_installer, m_eligible());
            if (!block.available) {
                rows.addWidget(text(block.unavailableText, Style::callout, true, &box));
            } else {
                rows.addWidget(text(block.introduction, Style::callout, true, &box));
                auto *row = new QHBoxLayout;
                auto *check = new QPushButton(MnemonicText::literal(block.checkTitle), &box);
                check->setObjectName(QStringLiteral("checkInstaller"));
                check->setEnabled(block.checkEnabled);
                connect(check, &QPushButton::clicked, this,
                        [this] { m_installer.check([this] { return isEligible(); }); });
                row->addWidget(check);
                if (block.showsCancel) {
                    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &box);
                    connect(cancel, &QPushButton::clicked, this, [this] { m_installer.cancel(); });
                    row->addWidget(cancel);
                }
                row->addStretch();
                rows.addLayout(row);
                if (block.offer) {
                    rows.addWidget(text(block.offer->title, Style::headline, false, &box));
                    rows.addWidget(text(block.offer->requirement, Style::caption2, true, &box));
                    auto *open = new QPushButton(QStringLiteral("Open download"), &box);
                    open->setObjectName(QStringLiteral("openDownload"));
                    open->setEnabled(block.offer->openEnabled);
                    connect(open, &QPushButton::clicked, this,
                            [this] { m_installer.open([this] { return isEligible(); }); });
                    rows.addWidget(open, 0, Qt::AlignLeft);
                }
            }
            if (block.message)
                rows.addWidget(text(*block.message, Style::caption2, true, &box));
        },
        this);
    layout->addWidget(m_box);
    connect(&m_installer, &QuorinDeskInstaller::changed, m_box, &RebuiltBox::rebuild);
}

bool QuorinDeskInstallerView::isEligible() const
{
    return m_eligible() && QGuiApplication::applicationState() == Qt::ApplicationActive && m_canPresent();
}

} // namespace vrell

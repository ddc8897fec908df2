/*
 * Shows the state of a QuorinDeskInstaller as labels and buttons and passes the user's clicks back
 * to it. Each drawing works from a fresh QuorinDeskInstallerBlock, so the only state the view
 * keeps for itself is the last answer about eligibility. Clicks call check, open or cancel on the
 * installer, and its `changed` signal rebuilds the box. Hiding, losing eligibility, deactivation
 * and quitting all end in the same cancel call.
 */
#include "QuorinDeskInstallerView.h"

#include "Integrations/QuorinDeskInstaller.h"
#include "Integrations/QuorinDeskInstallerBlock.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Settings/SettingsWidgets.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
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
            // Drawing depends on m_eligible alone. Application state and m_canPresent are left to
            // isEligible, which goes along with a click, so neither needs a redraw when it
            // changes.
            const QuorinDeskInstallerBlock block = QuorinDeskInstallerBlock::of(m_installer, m_eligible());
            if (!block.available) {
                rows.addWidget(text(block.unavailableText, Style::callout, true, &box));
            } else {
                rows.addWidget(text(block.introduction, Style::callout, true, &box));
                auto *row = new QHBoxLayout;
                auto *check = new QPushButton(MnemonicText::literal(block.checkTitle), &box);
                check->setObjectName(QStringLiteral("checkInstaller"));
                check->setEnabled(block.checkEnabled);
                // The gate is handed over as a callable, not as a result, so the installer can ask
                // again later than the moment of the click.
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
                    auto *offerRow = new QHBoxLayout;
                    auto *open = new QPushButton(QStringLiteral("Open download"), &box);
                    open->setObjectName(QStringLiteral("openDownload"));
                    open->setEnabled(block.offer->openEnabled);
                    connect(open, &QPushButton::clicked, this,
                            [this] { m_installer.open([this] { return isEligible(); }); });
                    offerRow->addWidget(open);
                    auto *notNow = new QPushButton(QStringLiteral("Not now"), &box);
                    notNow->setObjectName(QStringLiteral("notNow"));
                    // Declining an offer and stopping a check are the same operation for the
                    // installer.
                    connect(notNow, &QPushButton::clicked, this, [this] { m_installer.cancel(); });
                    offerRow->addWidget(notNow);
                    offerRow->addStretch();
                    rows.addLayout(offerRow);
                }
            }
            // Outside the branch above, so a message appears whether or not the installer is
            // available.
            if (block.message)
                rows.addWidget(text(*block.message, Style::caption2, true, &box));
        },
        this);
    layout->addWidget(m_box);
    connect(&m_installer, &QuorinDeskInstaller::changed, m_box, &RebuiltBox::rebuild);
    // Without this first answer the member would stay false. A view that starts eligible and then
    // loses it would compare false with false in followEligibility, return early and leave a check
    // running.
    m_wasEligible = m_eligible();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            m_installer.cancel();
    });
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, [this] { m_installer.cancel(); });
}

void QuorinDeskInstallerView::followEligibility()
{
    const bool eligible = m_eligible();
    if (eligible == m_wasEligible)
        return;
    // Recorded before the cancel, so a call that comes back here during it finds nothing changed.
    m_wasEligible = eligible;
    if (!eligible)
        m_installer.cancel();
    // Gaining eligibility makes no call to the installer, so the box has to be rebuilt from here.
    m_box->rebuild();
}

void QuorinDeskInstallerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window hides it too, spontaneously: the block stays.
    if (event->spontaneous())
        return;
    // The window may be on its way out: the block is redrawn when shown again.
    const QSignalBlocker quiet(m_installer);
    // While the blocker lives, `changed` cannot rebuild the box of a view being hidden. It ends
    // with this function, so changes signalled later reach the box again.
    m_installer.cancel();
}

// Makes up for the rebuild that hideEvent held back. The first show is not spontaneous either, so
// it redraws the box too.
void QuorinDeskInstallerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only our own hide cancelled the block; a restored window still has it.
    if (!event->spontaneous())
        m_box->rebuild();
}

// Asked in this order, so m_canPresent is called only for an eligible view in an active
// application.
bool QuorinDeskInstallerView::isEligible() const
{
    return m_eligible() && QGuiApplication::applicationState() == Qt::ApplicationActive && m_canPresent();
}

} // namespace vrell

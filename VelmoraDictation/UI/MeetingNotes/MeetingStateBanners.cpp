/*
 * Shows a meeting's progress and its failure as two plates in one column, both built once and then
 * only refilled, shown or hidden. setRecord() decides from the record which of them appear, and
 * the contrast setting touches only the failure plate's outline. The plates draw their own
 * background with the palette's colours at paint time.
 */
#include "MeetingStateBanners.h"

#include "MeetingStatusText.h"
#include "MeetingViewParts.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vrell {
namespace {

// A rounded plate behind a banner: filled with the surface, or only outlined.
class BannerPlate final : public QWidget {
public:
    // `strokeOpacity` matters only when `filled` is false, because a filled plate paints a
    // transparent outline.
    BannerPlate(bool filled, qreal strokeOpacity)
        : m_filled(filled)
        , m_strokeOpacity(strokeOpacity)
    {
    }

    void setStrokeOpacity(qreal opacity)
    {
        m_strokeOpacity = opacity;
        // Changing the member alone draws nothing; update() schedules the repaint that reads it.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor stroke = VelmoraBrand::primary(palette());
        stroke.setAlphaF(m_strokeOpacity);
        // Fill and outline exclude each other: one of the two colours is transparent in either
        // mode.
        VelmoraBrand::paintFrame(painter, QRectF(rect()), 8,
                                 m_filled ? VelmoraBrand::surface(palette()) : QColor(Qt::transparent),
                                 m_filled ? QColor(Qt::transparent) : stroke);
    }

private:
    bool m_filled;
    qreal m_strokeOpacity;
};

} // namespace

void MeetingStateBanners::setIncreasedContrast(bool increasedContrast)
{
    m_failureBorder = failureBorderOpacity(increasedContrast);
    // The cast is unchecked and holds because the constructor creates m_failure as a BannerPlate.
    // The header knows it only as a QWidget, since the class is local to this file; a different
    // widget there would make this undefined behaviour.
    static_cast<BannerPlate *>(m_failure)->setStrokeOpacity(m_failureBorder);
}

// Each status that isn't live gets the second text, even completed or failed, so the caller has to
// decide whether the explanation is shown at all.
QString MeetingStateBanners::progressExplanation(MeetingStatus status)
{
    return MeetingStatusText::isLive(status)
        ? QStringLiteral("Open Transcript to follow along as recognition finishes.")
        : QStringLiteral("You can read and export the transcript while Vrell finishes on this Mac.");
}

MeetingStateBanners::MeetingStateBanners(bool increasedContrast, QWidget *parent)
    : QWidget(parent)
    , m_failureBorder(failureBorderOpacity(increasedContrast))
{
    using namespace MeetingViewParts;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    m_progress = new BannerPlate(true, 0);
    auto *progress = new QVBoxLayout(m_progress);
    progress->setContentsMargins(12, 12, 12, 12);
    progress->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(9);
    auto *busy = MeetingViewParts::spinner(24);
    titleRow->addWidget(busy);
    m_progressTitle = plainLabel(QString(), VelmoraBrand::systemFont(13, QFont::Medium));
    titleRow->addWidget(m_progressTitle, 1);
    progress->addLayout(titleRow);
    m_progressDetail = secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    m_progressDetail->setWordWrap(true);
    progress->addWidget(m_progressDetail);
    column->addWidget(m_progress);

    // m_failureBorder is already set in the initializer list, so the first paint has the right
    // contrast.
    m_failure = new BannerPlate(false, m_failureBorder);
    auto *failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(12, 12, 12, 12);
    failure->setSpacing(6);
    auto *failureRow = new QHBoxLayout;
    failureRow->addWidget(new VelmoraIcon(PhosphorGlyph::warningCircle, PhosphorWeight::regular, 16), 0, Qt::AlignTop);
    m_failureText = plainLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    m_failureText->setWordWrap(true);
    m_failureText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failureRow->addWidget(m_failureText, 1);
    failure->addLayout(failureRow);
    auto *hint = secondaryLabel(QStringLiteral("Available transcript lines can still be copied or exported."),
                                VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    hint->setWordWrap(true);
    failure->addWidget(hint);
    column->addWidget(m_failure);
}

// The two banners are judged separately, so a record in flight that also carries a failure message
// shows both. Texts are set even on a hidden banner, which leaves nothing from the previous record
// behind.
void MeetingStateBanners::setRecord(const MeetingRecord &record)
{
    const bool inFlight = MeetingStatuses::isInFlight(record.status);
    m_progress->setVisible(inFlight);
    m_progressTitle->setText(MeetingStatusText::label(record.status));
    m_progressDetail->setText(progressExplanation(record.status));

    // An empty message counts as no failure; the first test also guards the dereference when there
    // is no message.
    const bool failed = record.failureMessage && !record.failureMessage->isEmpty();
    m_failure->setVisible(failed);
    m_failureText->setText(record.failureMessage.value_or(QString()));
    // With neither banner to show, the whole widget hides, so a surrounding layout reserves no
    // room for it.
    setVisible(inFlight || failed);
}

} // namespace vrell

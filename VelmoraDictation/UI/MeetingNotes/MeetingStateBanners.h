#pragma once

#include "Meetings/MeetingModels.h"

#include <QWidget>

class QLabel;

namespace vrell {

// The state banners above a meeting's summary: progress while the meeting is
// in flight, and the recorded failure whatever the status.
class MeetingStateBanners final : public QWidget {
    Q_OBJECT

public:
    explicit MeetingStateBanners(bool increasedContrast, QWidget *parent = nullptr);

    void setRecord(const MeetingRecord &record);
    // Restyles the failure banner's outline for the contrast preference.
    void setIncreasedContrast(bool increasedContrast);

    // The explanation under the progress banner's status label.
    static QString progressExplanation(MeetingStatus status);
    // The failure banner's border opacity.
    static qreal failureBorderOpacity(bool increasedContrast) { return increasedContrast ? 0.3 : 0.1; }

    QWidget *progressBanner() const { return m_progress; }
    QLabel *progressTitle() const { return m_progressTitle; }
    QLabel *progressDetail() const { return m_progressDetail; }
    QWidget *failureBanner() const { return m_failure; }
    QLabel *failureText() const { return m_failureText; }
    qreal failureBorder() const { return m_failureBorder; }

private:
    QWidget *m_progress;
    QLabel *m_progressTitle;
    QLabel *m_progressDetail;
    QWidget *m_failure;
    QLabel *m_failureText;
    qreal m_failureBorder;
};

} // namespace vrell

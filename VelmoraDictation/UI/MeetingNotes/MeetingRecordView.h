#pragma once

#include "Meetings/MeetingModels.h"
#include "Platform/DisplayAccessibility.h"

#include <QWidget>

namespace vrell {

// A view of one meeting that other parts of the application draw inside the
// detail pane; it takes each new value of the meeting in place, keeping its
// own state (such as a search being typed).
class MeetingRecordView : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void setRecord(const MeetingRecord &record) = 0;
    // Restyles the view for the desktop's contrast and transparency
    // preferences; views drawn the same for all of them ignore it.
    virtual void setDisplay(const DisplayAccessibilityOptions &) { }
};

} // namespace vrell

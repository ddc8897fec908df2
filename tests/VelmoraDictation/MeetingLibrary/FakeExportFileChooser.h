#pragma once

#include "MeetingLibrary/ExportFileChooser.h"

#include <functional>

namespace vrell::testing {

// Test double of the save dialog: answers the path a test chose (nothing is
// a cancel) and lets it act while the dialog is open.
class FakeExportFileChooser final : public ExportFileChooser {
public:
    std::optional<QString> answer;
    std::function<void()> whileOpen;
    QString proposedName;
    QString offeredType;
    int opened = 0;

    std::optional<QString> chooseSavePath(const QString &filename, const QString &contentType) override
    {
        ++opened;
        proposedName = filename;
        offeredType = contentType;
        if (whileOpen)
            whileOpen();
        return answer;
    }
};

} // namespace vrell::testing

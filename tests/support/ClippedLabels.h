#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace vrell::testing {

// The texts of the labels shown inside `root` that are given less height
// than they need: a wrapping label its height for its width, any other its
// font's line.
inline QStringList clippedLabels(const QWidget &root)
{
    QStringList clipped;
    for (const QLabel *label : root.findChildren<QLabel *>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty())
            continue;
        const int needed = label->wordWrap()
            ? label->heightForWidth(label->width())
            : label->fontMetrics().height() + label->contentsMargins().top() + label->contentsMargins().bottom();
        if (label->height() < needed)
            clipped.append(label->text());
    }
    return clipped;
}

} // namespace vrell::testing

#pragma once

#include <QObject>

class QWidget;

namespace vrell {

// Ctrl+Tab and Ctrl+Shift+Tab move focus out of a multi-line text field,
// where Tab and Shift+Tab edit, as desktop toolkits have it, in every
// window of the application.
class MultiLineFocusKeys final : public QObject {
    Q_OBJECT

public:
    explicit MultiLineFocusKeys(QObject *parent = nullptr);
    ~MultiLineFocusKeys() override;

    static bool isMultiLineField(const QObject *object);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace vrell

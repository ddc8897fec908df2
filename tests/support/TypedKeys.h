#pragma once

#include "HeldKeys.h"

#include <QList>
#include <QObject>

namespace vrell::testing {

// Keys a user types into the window that has the X input focus, one at a
// time, as real key events sent through XTest (HeldKeys): each returns
// once Qt has handed the key's release to the focused widget, so that the
// test looks, or types the next, only after the key was handled.
class TypedKeys final : public QObject {
public:
    TypedKeys();
    ~TypedKeys() override;
    TypedKeys(const TypedKeys &) = delete;
    TypedKeys &operator=(const TypedKeys &) = delete;

    // Presses and lets go of `keysym`, which Qt reads as `key`; false when
    // its release does not arrive.
    bool type(KeySymbol keysym, Qt::Key key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<Qt::Key> m_released;
};

} // namespace vrell::testing

#include "TypedKeys.h"

#include "WaitForEvent.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace vrell::testing {

TypedKeys::TypedKeys()
{
    qApp->installEventFilter(this);
}

TypedKeys::~TypedKeys()
{
    qApp->removeEventFilter(this);
}

bool TypedKeys::type(KeySymbol keysym, Qt::Key key)
{
    const qsizetype before = m_released.count(key);
    HeldKeys::tap(keysym);
    return waitWithin([&] { return m_released.count(key) > before; });
}

bool TypedKeys::eventFilter(QObject *watched, QEvent *event)
{
    // A key a widget leaves goes on to its parents; it counts once, where
    // Qt first hands it.
    if (event->type() == QEvent::KeyRelease && watched == QApplication::focusWidget()) {
        const auto *released = static_cast<QKeyEvent *>(event);
        if (!released->isAutoRepeat())
            m_released.append(Qt::Key(released->key()));
    }
    return false;
}

} // namespace vrell::testing

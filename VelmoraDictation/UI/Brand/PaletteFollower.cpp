#include "PaletteFollower.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace vrell::VelmoraBrand {
namespace {

class PaletteFollower final : public QObject {
public:
    PaletteFollower(QWidget &widget, std::function<void()> restyle)
        : QObject(&widget)
        , m_restyle(std::move(restyle))
    {
        widget.installEventFilter(this);
        run();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            run();
        return false;
    }

private:
    void run()
    {
        // A restyle that sets the palette itself comes back here.
        if (m_running)
            return;
        m_running = true;
        m_restyle();
        m_running = false;
    }

    std::function<void()> m_restyle;
    bool m_running = false;
};

QPalette inheritedPalette(const QWidget &widget)
{
    if (widget.isWindow() || !widget.parentWidget())
        return QApplication::palette(&widget);
    return widget.parentWidget()->palette();
}

} // namespace

void followPalette(QWidget &widget, std::function<void()> restyle)
{
    new PaletteFollower(widget, std::move(restyle));
}

void restyle(QWidget &widget)
{
    QEvent change(QEvent::PaletteChange);
    QCoreApplication::sendEvent(&widget, &change);
}

void deriveRole(QWidget &widget, QPalette::ColorRole role, std::function<QColor(const QPalette &inherited)> derive)
{
    // Set once in any case, so that the role no longer follows the parent
    // by itself; afterwards only when the derived colour changed.
    followPalette(widget, [&widget, role, derive = std::move(derive), set = false]() mutable {
        const QPalette inherited = inheritedPalette(widget);
        QPalette palette = widget.palette();
        bool changed = !set;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QPalette from = inherited;
            from.setCurrentColorGroup(group);
            const QColor colour = derive(from);
            changed = changed || palette.color(group, role) != colour;
            palette.setColor(group, role, colour);
        }
        set = true;
        if (changed)
            widget.setPalette(palette);
    });
}

} // namespace vrell::VelmoraBrand

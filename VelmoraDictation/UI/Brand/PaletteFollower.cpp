#include "PaletteFollower.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace vrell::VelmoraBrand {
namespace {

// Runs its restyle on each palette change of its widget; `forced` when
// asked to by restyle() rather than by a change.
class PaletteFollower final : public QObject {
public:
    static inline const QString name = QStringLiteral("paletteFollower");

    PaletteFollower(QWidget &widget, std::function<void(bool forced)> restyle)
        : QObject(&widget)
        , m_restyle(std::move(restyle))
    {
        setObjectName(name);
        widget.installEventFilter(this);
        run(false);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        // A widget under a style sheet hears only of the application's change.
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
        case QEvent::ParentChange:
            run(false);
            break;
        default:
            break;
        }
        return false;
    }

    void run(bool forced)
    {
        // A restyle that sets the palette itself comes back here.
        if (m_running)
            return;
        m_running = true;
        m_restyle(forced);
        m_running = false;
    }

private:
    std::function<void(bool)> m_restyle;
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
    new PaletteFollower(widget, [restyle = std::move(restyle)](bool) { restyle(); });
}

void restyle(QWidget &widget)
{
    for (QObject *child : widget.children()) {
        if (child->objectName() == PaletteFollower::name)
            static_cast<PaletteFollower *>(child)->run(true);
    }
}

void deriveRole(QWidget &widget, QPalette::ColorRole role, std::function<QColor(const QPalette &inherited)> derive)
{
    // Set once in any case, so that the role no longer follows the parent
    // by itself; afterwards only when what it inherits changed, so that a
    // colour the widget's owner sets later (a selected row's) stays until
    // then.
    new PaletteFollower(
        widget, [&widget, role, derive = std::move(derive), set = false, from = QPalette()](bool forced) mutable {
            const QPalette inherited = inheritedPalette(widget);
            if (set && !forced && inherited == from)
                return;
            from = inherited;
            QPalette palette = widget.palette();
            bool changed = !set;
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                QPalette grouped = inherited;
                grouped.setCurrentColorGroup(group);
                const QColor colour = derive(grouped);
                changed = changed || palette.color(group, role) != colour;
                palette.setColor(group, role, colour);
            }
            set = true;
            if (changed)
                widget.setPalette(palette);
        });
}

} // namespace vrell::VelmoraBrand

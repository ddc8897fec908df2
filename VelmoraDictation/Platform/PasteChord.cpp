#include "PasteChord.h"

#include "Keys/KeyVocabulary.h"

#include <QSet>

namespace vrell::PasteChord {

namespace {

// Terminals take Control+V as a literal character, so they paste on Control+Shift+V.
const QSet<QString> &terminalWindowClasses()
{
    static const QSet<QString> classes{
        QStringLiteral("xterm"),
        QStringLiteral("uxterm"),
        QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),
        QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"),
        QStringLiteral("konsole"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("terminator"),
        QStringLiteral("tilix"),
        QStringLiteral("alacritty"),
        QStringLiteral("kitty"),
        QStringLiteral("st-256color"),
        QStringLiteral("st"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("foot"),
        QStringLiteral("sakura"),
        QStringLiteral("terminology"),
        QStringLiteral("guake"),
        QStringLiteral("tilda"),
        QStringLiteral("kgx"),
        QStringLiteral("com.raggesilver.blackbox"),
    };
    return classes;
}

} // namespace

quint64 modifiersForWindowClass(const QString &windowClass)
{
    if (terminalWindowClasses().contains(windowClass.toLower()))
        return ModifierFlag::Control | ModifierFlag::Shift;
    return ModifierFlag::Control;
}

} // namespace vrell::PasteChord

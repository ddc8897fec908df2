#pragma once

#include "Hotkey/Hotkey.h"

#include <QObject>
#include <functional>
#include <optional>

namespace vrell {

// Keeps a dictation key that is a modifier pressed alone (Left Alt by
// default) from arming our windows' menu bars: Qt moves the focus to the menu
// bar when Alt is pressed and released alone, so the paste that follows the
// release would land there instead of in the text field. Alt used with
// another key (mnemonics) and Alt while it is not the dictation key keep
// their usual meaning. Watches the whole application from construction.
class DictationKeyMenuBarGuard final : public QObject {
public:
    // `listenedKey` names the dictation key while it is listened for.
    explicit DictationKeyMenuBarGuard(std::function<std::optional<Hotkey>()> listenedKey, QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<std::optional<Hotkey>()> m_listenedKey;
};

} // namespace vrell

#pragma once

#include <QString>
#include <optional>

namespace vrell {

class QuorinDeskInstaller;

// What the installer block shows for the installer's state, for a view to
// lay out: texts and which buttons are enabled. `eligible` is whether the
// surrounding screen allows the offer now.
struct QuorinDeskInstallerBlock {
    struct OfferLines {
        // "quorinDesk 1.2.3 · Apple Silicon · 123.5 MB"
        QString title;
        QString requirement;
        bool openEnabled = false;
    };

    // Available: the introduction and the check row; otherwise only
    // `unavailableText` (and the message).
    bool available = false;
    QString introduction;
    QString checkTitle;
    bool checkEnabled = false;
    bool showsCancel = false;
    std::optional<OfferLines> offer;
    QString unavailableText;
    std::optional<QString> message;

    static QuorinDeskInstallerBlock of(const QuorinDeskInstaller &installer, bool eligible);
};

} // namespace vrell

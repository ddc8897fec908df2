#pragma once

#include <QList>
#include <QString>

namespace vrell {

// Tells a build whose service origins are still the placeholders under the
// reserved .example domain: nothing answers there, so sign-in, model
// downloads and update checks fail as if the network were down.
class PlaceholderOrigins {
public:
    // One origin or host the build fixes, with the build setting that sets it.
    struct Setting {
        QString name;
        QString value; // an origin URL or a bare host

        bool operator==(const Setting &) const = default;
    };

    static QList<Setting> ofThisBuild();

    // The names of the settings that point under .example, without repeats.
    static QStringList placeholders(const QList<Setting> &settings);

    // One line for standard error naming them; empty when none is.
    static QString warning(const QList<Setting> &settings);
};

} // namespace vrell

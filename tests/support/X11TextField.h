#pragma once

#include <QList>
#include <QProcess>
#include <QStringList>

namespace vrell::testing {

// A GTK 3 window with one text field on the test's X11 display
// (x11-text-field.py), which takes the keyboard focus itself and tells each
// key it is given with the modifiers it came with.
class X11TextField {
public:
    struct KeyPress {
        QString name;
        unsigned state = 0;
    };

    // `stallMilliseconds`: the field stops reading its events for so long
    // in the handler of its first key.
    explicit X11TextField(int stallMilliseconds = 0);
    ~X11TextField();
    X11TextField(const X11TextField &) = delete;
    X11TextField &operator=(const X11TextField &) = delete;

    bool waitUntilFocused();
    // Waits until the field holds `text`; false when it ends first.
    bool waitForText(const QString &text);
    // Waits until Return has confirmed the field; false when it ends first.
    bool waitUntilConfirmed();
    // The field's text as far as it has told it.
    QString text();
    // The keys it was given so far, modifier keys among them.
    QList<KeyPress> keyPresses();

private:
    QList<QByteArray> toldLines(const QByteArray &prefix);

    QProcess m_process;
    QByteArray m_output;
};

} // namespace vrell::testing

/*
 * Opens a display connection that receives chosen XInput2 raw events, and tells which devices are
 * XTEST ones. open() replaces an earlier connection and has to succeed before the other calls are
 * of use.
 */
#include "X11RawInput.h"

#include <QByteArray>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace vrell {

bool X11RawInput::open(std::initializer_list<int> rawEventTypes)
{
    close();
    X11Connection connection = X11Connection::openInSession();
    if (!connection)
        return false;
    Display *display = connection.display();
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &m_opcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success) {
        return false;
    }
    // The mask holds one bit per event type, so it is sized for the highest type XInput2 defines.
    unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : rawEventTypes)
        XISetMask(maskBits, type);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(maskBits)), maskBits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    // The connection is stored only after every step has worked, so display() stays null after a
    // failure.
    m_connection = std::move(connection);
    // Device ids can be given out anew, so answers from an earlier connection are dropped.
    m_xtestDevices.clear();
    return true;
}

void X11RawInput::close()
{
    m_connection.close();
}

bool X11RawInput::isXTestDevice(int deviceId)
{
    // Asking the server costs a round trip, so each device is queried once and a failed query is
    // remembered as "not XTEST".
    const auto known = m_xtestDevices.constFind(deviceId);
    if (known != m_xtestDevices.constEnd())
        return *known;
    bool isXTest = false;
    int count = 0;
    if (XIDeviceInfo *info = XIQueryDevice(display(), deviceId, &count)) {
        isXTest = count > 0 && QByteArray(info[0].name).contains("XTEST");
        XIFreeDeviceInfo(info);
    }
    m_xtestDevices.insert(deviceId, isXTest);
    return isXTest;
}

} // namespace vrell

#include "GioUrlSchemeHandlers.h"

// GIO's headers use a name Qt defines as a macro.
#undef signals
#include <gio/gio.h>

namespace vrell {

bool GioUrlSchemeHandlers::hasHandler(const QString &scheme) const
{
    const QByteArray name = scheme.toUtf8();
    GAppInfo *handler = g_app_info_get_default_for_uri_scheme(name.constData());
    if (!handler)
        return false;
    g_object_unref(handler);
    return true;
}

} // namespace vrell

#pragma once

#include "Platform/CalendarStore.h"

// GLib's D-Bus headers name a struct member `signals`, which Qt defines as a keyword.
#undef signals
#include <libecal/libecal.h>

#include <optional>

// How an event component of Evolution Data Server, written by whoever sent
// the invitation, reads as the calendar store's occurrence.
namespace vrell::ICalEvents {

QString text(const char *value);
std::optional<QString> optionalText(const char *value);
// The address without a leading "mailto:" in any case.
QString withoutMailto(const QString &address);
// The component's URL property, if it has one.
std::optional<QString> urlOf(ICalComponent *component);

// One occurrence of `component` from `start` to `end`, in `calendarID`;
// floating times count in `floatingZone`, and the attendee with the address
// `userAddress` is the current user.
CalendarStoreEvent occurrence(ICalComponent *component, const ICalTime *start, const ICalTime *end,
                              const QString &calendarID, const QString &userAddress, ICalTimezone *floatingZone);

} // namespace vrell::ICalEvents

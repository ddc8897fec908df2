#pragma once

#include <QByteArray>
#include <QSettings>

// The file format of every defaults domain: one JSON object whose members
// are the keys. Booleans, numbers, strings, arrays and objects are stored as
// themselves; data as {"$data": base64}, dates as {"$date": ISO 8601 UTC},
// and an object that could be mistaken for one of those as {"$object": ...},
// so every type reads back as the type that was written. Integral numbers
// read back as integers.
namespace vrell::JsonSettingsFormat {

// Registered with QSettings on first use; safe from any thread.
QSettings::Format format();

QByteArray encode(const QSettings::SettingsMap &map);
// Nothing when the bytes are not such an object. Empty bytes are an empty map.
std::optional<QSettings::SettingsMap> decode(const QByteArray &bytes);

} // namespace vrell::JsonSettingsFormat

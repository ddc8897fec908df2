#pragma once

#include "UI/Brand/PhosphorGlyph.h"

#include <QString>
#include <array>
#include <optional>

namespace vrell {

// The sections of the settings window's sidebar, in sidebar order.
enum class SettingsSection { overview, history, meetings, vocabulary, dictation, integrations, settings, about };

namespace SettingsSections {
inline constexpr std::array<SettingsSection, 8> allCases{
    SettingsSection::overview,  SettingsSection::history,      SettingsSection::meetings, SettingsSection::vocabulary,
    SettingsSection::dictation, SettingsSection::integrations, SettingsSection::settings, SettingsSection::about};

// The title the sidebar shows, which also names the section.
QString title(SettingsSection section);
PhosphorGlyph glyph(SettingsSection section);
// Exact titles only.
std::optional<SettingsSection> fromTitle(const QString &title);
} // namespace SettingsSections

} // namespace vrell

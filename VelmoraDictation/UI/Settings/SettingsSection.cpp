/*
 * Gives each section its sidebar title and glyph, and finds a section again from its title. The
 * titles double as keys, since fromTitle() compares with what title() returns, so rewording one
 * also changes the text that finds it.
 */
#include "SettingsSection.h"

namespace vrell::SettingsSections {

QString title(SettingsSection section)
{
    switch (section) {
    case SettingsSection::overview:
        return QStringLiteral("Overview");
    case SettingsSection::history:
        return QStringLiteral("History");
    case SettingsSection::meetings:
        return QStringLiteral("Meeting notes");
    case SettingsSection::vocabulary:
        return QStringLiteral("Vocabulary");
    case SettingsSection::dictation:
        return QStringLiteral("Dictation");
    case SettingsSection::integrations:
        return QStringLiteral("Agent integrations");
    case SettingsSection::settings:
        return QStringLiteral("Settings");
    case SettingsSection::about:
        return QStringLiteral("About");
    }
    // Reached only by a value outside the enumeration. With no default case, compilers can warn
    // when a new section lacks a title.
    return {};
}

PhosphorGlyph glyph(SettingsSection section)
{
    switch (section) {
    case SettingsSection::overview:
        return PhosphorGlyph::squaresFour;
    case SettingsSection::history:
        return PhosphorGlyph::clockCounterClockwise;
    case SettingsSection::meetings:
        return PhosphorGlyph::notebook;
    case SettingsSection::vocabulary:
        return PhosphorGlyph::bookOpenText;
    case SettingsSection::dictation:
        return PhosphorGlyph::waveform;
    case SettingsSection::integrations:
        return PhosphorGlyph::puzzlePiece;
    case SettingsSection::settings:
        return PhosphorGlyph::slidersHorizontal;
    case SettingsSection::about:
        return PhosphorGlyph::info;
    }
    return PhosphorGlyph::info;
}

std::optional<SettingsSection> fromTitle(const QString &text)
{
    // The comparison is case-sensitive: "Meeting notes" finds meetings, "meeting notes" finds
    // nothing. A section left out of allCases could not be found at all.
    for (SettingsSection section : allCases) {
        if (title(section) == text)
            return section;
    }
    return std::nullopt;
}

} // namespace vrell::SettingsSections

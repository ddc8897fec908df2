#pragma once

#include "MeetingCoach/MeetingCoachGuidance.h"

#include <QString>
#include <variant>

namespace vrell {

// Turns one chosen plain-text or Markdown file into a reference of the coach
// guidance: a copy of its text under its file name. Touches no shared state,
// so it may run on any thread.
namespace MeetingCoachReferenceImport {

inline constexpr qint64 maximumBytes = 65536;
inline constexpr qint64 chunkBytes = 8192;
inline constexpr qsizetype maximumTitleCharacters = 80;
inline constexpr qsizetype maximumTitleBytes = 320;

// Why a file was not taken, as the guidance sheet shows it.
struct Failure {
    QString message;

    friend bool operator==(const Failure &, const Failure &) = default;
};

using Result = std::variant<MeetingCoachReference, Failure>;

Result read(const QString &path);

// The longest start of `name` that ends on a character boundary and fits
// both the character and the byte limit of a title.
QString title(const QString &name);

} // namespace MeetingCoachReferenceImport

} // namespace vrell

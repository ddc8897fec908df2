#pragma once

#include <QChar>

// The character classes the meeting text rules test, by general category.
namespace vrell::UnicodeCategories {

// Letters and marks (categories L and M).
inline bool isLetter(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// Letters, marks and numbers (categories L, M and N).
inline bool isAlphanumeric(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return isLetter(scalar);
    }
}

} // namespace vrell::UnicodeCategories

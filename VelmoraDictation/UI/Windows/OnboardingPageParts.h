#pragma once

#include "UI/Brand/PhosphorGlyph.h"

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace vrell {

class SettingsDictation;

// What the first-run setup's step pages share.
namespace OnboardingPageParts {

bool sessionInProgress(const SettingsDictation &dictation);
// A page's leading column.
QVBoxLayout *pageColumn(QWidget &page, int spacing);
// The page's title and message; gives the message's label.
QLabel *heading(QVBoxLayout &layout, QWidget *page, const QString &title, const QString &message);
// A permission's row: its icon, its name and whether it is allowed.
QWidget *permissionStatus(PhosphorGlyph glyph, const QString &title, bool granted, QWidget *parent);

} // namespace OnboardingPageParts

} // namespace vrell

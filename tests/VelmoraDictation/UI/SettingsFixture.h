#pragma once

#include "FakeSettingsDictation.h"
#include "ShownText.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "TranscriberFactory.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace vrell::testing {

// A settings store and history in a temporary folder, with the fake
// controller and desktop the settings views are built over.
class SettingsFixture : public ::testing::Test {
protected:
    static QStringList languageCodes()
    {
        QStringList codes;
        for (const SupportedLanguage &language : TranscriberFactory::supportedLanguages())
            codes.append(language.code);
        return codes;
    }

    // The texts of the labels shown inside `root`, in widget order.
    static QStringList shownTexts(const QWidget &root)
    {
        QStringList texts;
        for (const QLabel *label : root.findChildren<QLabel *>()) {
            if (label->isVisibleTo(&root) && !label->text().isEmpty())
                texts.append(label->text());
        }
        return texts;
    }

    static bool shows(const QWidget &root, const QString &text) { return shownTexts(root).contains(text); }

    // The shown button that reads `text`, or null.
    static QAbstractButton *button(const QWidget &root, const QString &text)
    {
        for (QAbstractButton *candidate : root.findChildren<QAbstractButton *>()) {
            if (candidate->isVisibleTo(&root) && shownText(candidate->text()) == text)
                return candidate;
        }
        return nullptr;
    }

    QTemporaryDir directory;
    QSettings domain{directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    SettingsStore settings{domain, languageCodes()};
    HistoryStore history{directory.filePath(QStringLiteral("history.json"))};
    FakeSettingsDictation dictation{settings, history};
    FakeSettingsDesktop desktop;
};

} // namespace vrell::testing

#pragma once

#include "FakeMeetingNotesCoordinator.h"
#include "Support/SettingsStore.h"
#include "UI/MeetingNotes/MeetingNotesSection.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace vrell::testing {

// The page over a fake coordinator and a settings store in a temporary file,
// shown in an active window so that its shortcuts work.
class MeetingPageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        domain = std::make_unique<QSettings>(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        settings = std::make_unique<SettingsStore>(*domain, QStringList{QStringLiteral("en")});
        settings->setMeetingNotesEnabled(true);
    }

    MeetingNotesSection &page()
    {
        if (!m_page) {
            MeetingNotesSectionServices services;
            services.confirmDelete = [](QWidget *) { return true; };
            services.preferences = preferences;
            m_page = std::make_unique<MeetingNotesSection>(coordinator, *settings, services);
            m_page->resize(1000, 700);
            m_page->show();
            QApplication::setActiveWindow(m_page.get());
        }
        return *m_page;
    }

    // Publishes the fake's state and lets the page catch up.
    void publish()
    {
        coordinator.publish();
        QTest::qWait(0);
    }

    QTemporaryDir folder;
    std::unique_ptr<QSettings> domain;
    std::unique_ptr<SettingsStore> settings;
    FakeMeetingNotesCoordinator coordinator;
    // What the page shows as its preferences form.
    std::function<QWidget *()> preferences = [] { return new QWidget; };
    std::unique_ptr<MeetingNotesSection> m_page;
};

} // namespace vrell::testing

/*
 * Derives each test's paths from one temporary folder and passes them on through environment
 * variables, so code under test must read them after SetUp() has run. The getters only compose
 * names and create nothing on disk.
 */
#include "StateDirectoryTest.h"

#include <QDir>
#include <QUuid>

namespace vrell::testing {

void StateDirectoryTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    // The random part keeps suites apart between tests, even in processes running at the same
    // time.
    m_defaultsSuite = QStringLiteral("com.velmora.dictation.tests.")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_environment.emplace();
    m_environment->set("VELMORA_DICTATION_STATE_DIR", stateDirectory().toUtf8());
    m_environment->set("VELMORA_DICTATION_DEFAULTS_SUITE", defaultsSuite().toUtf8());
    m_environment->set("XDG_CONFIG_HOME", configDirectory().toUtf8());
}

void StateDirectoryTest::TearDown()
{
    // Destroying the object restores the variables; this does nothing if SetUp() stopped before
    // creating it.
    m_environment.reset();
}

QString StateDirectoryTest::stateDirectory() const
{
    return m_root.filePath(QStringLiteral("state"));
}

QString StateDirectoryTest::defaultsSuite() const
{
    return m_defaultsSuite;
}

QString StateDirectoryTest::configDirectory() const
{
    return m_root.filePath(QStringLiteral("config"));
}

QString StateDirectoryTest::temporaryPath(const QString &name) const
{
    return m_root.filePath(name);
}

} // namespace vrell::testing

#include "StateDirectoryTest.h"

#include <QDir>
#include <QUuid>

namespace vrell::testing {

void StateDirectoryTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    m_defaultsSuite = QStringLiteral("com.velmora.dictation.tests.")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QList<QPair<QByteArray, QByteArray>> overrides{
        {"VELMORA_DICTATION_STATE_DIR", stateDirectory().toUtf8()},
        {"VELMORA_DICTATION_DEFAULTS_SUITE", defaultsSuite().toUtf8()},
        {"XDG_CONFIG_HOME", configDirectory().toUtf8()},
    };
    for (const auto &[name, value] : overrides) {
        m_savedEnvironment.append(
            {name,
             qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt});
        qputenv(name.constData(), value);
    }
}

void StateDirectoryTest::TearDown()
{
    for (const auto &[name, value] : m_savedEnvironment) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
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

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

// Every test binary runs a real QApplication, on the offscreen platform
// unless the test's environment names another (an X server under Xvfb).
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a runtime folder the sound library makes a folder in /tmp for
    // every process and links it from the home folder: each test process
    // (and what it starts) gets a private one, removed when it ends.
    std::optional<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.emplace();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

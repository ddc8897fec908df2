#include <QApplication>
#include <gtest/gtest.h>

// Every test binary runs a real QApplication, on the offscreen platform
// unless the test's environment names another (an X server under Xvfb).
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

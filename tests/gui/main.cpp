// The GUI tests run inside one QApplication on Qt's offscreen platform, also
// when the test list is read without the test environment.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Downloads that end in the tests never reach the desktop of whoever runs
    // them: no session bus, so no notification (the notice tests start a bus
    // of their own).
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

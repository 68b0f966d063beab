// The window tests under Wine: one QApplication on Qt's Windows platform
// (Wine's offscreen one never finishes starting, so the tests run on a
// virtual X server) with the fonts the window asks for. Wine's own Tahoma
// and Webdings (Debian's fonts-wine) are loaded from their files where the
// platform lists no such family.
#include <QApplication>
#include <QFontDatabase>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    // Every line out at once: a test that hangs still shows where.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Wine hands no QT_ variables over; the platform is chosen here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows");
    QApplication app(argc, argv);
    bool loaded = false;
    for (const char* family : {"Tahoma", "Webdings"}) {
        if (loaded || QFontDatabase::families().contains(QLatin1String(family)))
            continue;
        for (const char* file : {"tahoma.ttf", "tahomabd.ttf", "webdings.ttf"})
            QFontDatabase::addApplicationFont(QStringLiteral("Z:/usr/share/wine/fonts/") +
                                              QLatin1String(file));
        loaded = true;
        if (!QFontDatabase::families().contains(QLatin1String(family)))
            std::fprintf(stderr, "window tests: no font family %s (Debian's fonts-wine)\n", family);
    }
    // Not here: the tests that lean on Linux. The screenshot step drives Xvfb
    // itself; a drag of synthetic mouse events moves a window only where the
    // platform has no move of its own (Windows moves it; the real window's
    // test drags it with xdotool); the stream tests make their streams with
    // the build machine's ffmpeg.
    ::testing::GTEST_FLAG(filter) = ("-ScreenshotTest.*:Rows/FrameDragTest.*:"
                                     "ChoiceTest.APastedHlsStreamShowsItsProgressAndIsSaved:"
                                     "ChoiceTest.AMasterPlaylistOffersItsQualities");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

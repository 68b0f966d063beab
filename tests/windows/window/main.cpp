// The window tests under Wine: one QApplication on Qt's offscreen platform
// (Wine hands no QT_ variables over, so it is set here), with the fonts the
// window asks for. Wine's own Tahoma and Webdings (Debian's fonts-wine) are
// loaded from their files where the platform lists no such family.
#include <QApplication>
#include <QFontDatabase>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const char* family : {"Tahoma", "Webdings"}) {
        if (QFontDatabase::families().contains(QLatin1String(family)))
            continue;
        const QString folder = QStringLiteral("Z:/usr/share/wine/fonts/");
        for (const char* file : {"tahoma.ttf", "tahomabd.ttf", "webdings.ttf"})
            QFontDatabase::addApplicationFont(folder + QLatin1String(file));
        if (!QFontDatabase::families().contains(QLatin1String(family)))
            std::fprintf(stderr, "window tests: no font family %s (Debian's fonts-wine)\n", family);
        break;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Writes the program's logo as a PNG file, for the desktop icon.
#include "gui/icons.hpp"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tarnix_icon OUTPUT.png\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    if (!tarnix::DrawLogo().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "tarnix_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

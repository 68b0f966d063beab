/*
 * Draws the program's own pictures with QPainter onto transparent, premultiplied 32-bit images.
 * Disc paints the shaded round base that each picture starts from. DiscWithLetter puts a white
 * character on it for the 16-pixel menu icons, and DrawLogo adds a white arrow and bar for the
 * 48-pixel logo. LoadLogo stores one drawn logo in a function-local image that Logo returns by
 * reference, so Logo gives a null image until LoadLogo has run.
 */
#include "gui/icons.hpp"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace tarnix {
namespace {

QImage Transparent(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // The fill is needed because a new QImage's pixels are uninitialised, and everything outside
    // the disc must stay see-through.
    image.fill(Qt::transparent);
    return image;
}

// A shaded disc filling the image, with a thin darker rim.
void Disc(QPainter& painter, int size, const QColor& light, const QColor& dark) {
    // The box is inset by half a pixel so the one-pixel rim falls on pixel centres; for size 48 it
    // spans 0.5 to 47.5, centred on (24, 24).
    const QRectF box(0.5, 0.5, size - 1.0, size - 1.0);
    // The light spot sits up and to the left: for size 48 the gradient centre is (16, 16) with
    // radius 36.
    QRadialGradient shade(box.center() - QPointF(size / 6.0, size / 6.0), size * 0.75);
    shade.setColorAt(0, light);
    shade.setColorAt(1, dark);
    painter.setPen(QPen(dark.darker(130), 1));
    painter.setBrush(shade);
    painter.drawEllipse(box);
}

// A menu icon: one white character centred on a disc.
QImage DiscWithLetter(const QColor& light, const QColor& dark, const QString& letter) {
    QImage image = Transparent(kMenuIconSize);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Disc(painter, kMenuIconSize, light, dark);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, kMenuIconSize, kMenuIconSize), Qt::AlignCenter, letter);
    return image;
}

QImage& LogoStore() {
    static QImage logo;
    return logo;
}

} // namespace

QImage DrawHelpIcon() {
    return DiscWithLetter(QColor(0x9C, 0xD8, 0xFF), QColor(0x3C, 0x9C, 0xE0), QStringLiteral("?"));
}

QImage DrawAboutIcon() {
    return DiscWithLetter(QColor(0x5A, 0x8C, 0xF0), QColor(0x1C, 0x3C, 0xB4), QStringLiteral("i"));
}

QImage DrawLogo() {
    QImage image = Transparent(kLogoSize);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    Disc(painter, kLogoSize, QColor(0x8C, 0xC8, 0xFF), QColor(0x1E, 0x50, 0xB4));

    // An arrow pointing down onto a bar: the download.
    QPainterPath arrow;
    // Shaft and head are both centred on x 24, the middle of the 48-pixel image, with the tip at
    // (24, 33).
    arrow.moveTo(20, 9);
    arrow.lineTo(28, 9);
    arrow.lineTo(28, 22);
    arrow.lineTo(35, 22);
    arrow.lineTo(24, 33);
    arrow.lineTo(13, 22);
    arrow.lineTo(20, 22);
    arrow.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
    painter.drawRoundedRect(QRectF(12, 36, 24, 4), 1.5, 1.5);
    return image;
}

void LoadLogo() {
    LogoStore() = DrawLogo();
}

const QImage& Logo() {
    return LogoStore();
}

} // namespace tarnix

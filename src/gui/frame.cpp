#include "gui/frame.hpp"

#include "gui/painters.hpp"
#include "gui/skins.hpp"
#include "gui/ui.hpp"

#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace tarnix {
namespace {

// Copies `image` onto `surface` with its top-left corner at (x, y), clipped to
// the surface.
void Paste(QImage& surface, const QImage& image, int x, int y) {
    if (image.isNull())
        return;
    const QImage source = image.format() == QImage::Format_RGB32
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    const int firstColumn = std::max(0, -x);
    const int lastColumn = std::min(source.width(), surface.width() - x);
    for (int row = std::max(0, -y); row < source.height() && y + row < surface.height(); ++row) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(row));
        auto* to = reinterpret_cast<QRgb*>(surface.scanLine(y + row));
        for (int column = firstColumn; column < lastColumn; ++column)
            to[x + column] = from[column];
    }
}

// The frame procedure: one object serves every window it is installed on.
class FrameProcedure : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window == nullptr)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && mouse->position().y() < kDragRows)
                BeginMove(window, mouse->globalPosition().toPoint());
            break;
        }
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (dragged_ == window && (mouse->buttons() & Qt::LeftButton))
                window->move(mouse->globalPosition().toPoint() - grabOffset_);
            break;
        }
        case QEvent::MouseButtonRelease:
            if (dragged_ == window && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                dragged_ = nullptr;
            break;
        case QEvent::Paint:
            // The main window paints its frame in its own paint event.
            if (window != Window(WindowMain))
                RequestFrameRepaint();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            RequestFrameRepaint();
            break;
        default:
            break;
        }
        return false;
    }

  private:
    // The window system moves the window with the mouse when it can (a window
    // manager that offers it, Wayland); otherwise the window follows the
    // mouse itself until the button goes up.
    void BeginMove(QWidget* window, QPoint globalCursor) {
        QWindow* handle = window->windowHandle();
        if (handle != nullptr && handle->startSystemMove()) {
            dragged_ = nullptr;
            return;
        }
        dragged_ = window;
        grabOffset_ = globalCursor - window->pos();
    }

    QPointer<QWidget> dragged_;
    QPoint grabOffset_;
};

FrameProcedure& Procedure() {
    static FrameProcedure* procedure = new FrameProcedure;
    return *procedure;
}

} // namespace

void PaintFrame(QImage& surface, const QString& title) {
    if (surface.isNull())
        return;
    if (surface.format() != QImage::Format_RGB32)
        surface = surface.convertToFormat(QImage::Format_RGB32);
    const SkinPalette palette = CurrentPalette();
    const int width = surface.width();
    const int height = surface.height();

    Paste(surface, SkinImage(ImageBandTop), 0, 24);
    Paste(surface, SkinImage(ImageBandLeft), 0, 24);
    Paste(surface, SkinImage(ImageBandRight), 350, 24);
    Paste(surface, SkinImage(ImageBandBottom), 10, 55);
    Paste(surface, SkinImage(ImageTitleBar), 0, 0);
    Paste(surface, SkinImage(ImageTitleBar), 345, 0);

    // The strip under the caption buttons, then the left, right and bottom
    // edges.
    FillBox(surface, QRect(274, 21, 72, 3), palette.TitleBottom);
    FillBox(surface, QRect(0, 24, 5, height), palette.TitleBottom);
    FillBox(surface, QRect(width - 6, 24, 5, height), palette.TitleBottom);
    FillBox(surface, QRect(0, height - 5, width, 5), palette.TitleBottom);

    // The frame around the link field and the etched line under the band.
    DrawOutline(surface, QRect(9, 33, 342, 23), palette.NormalBorder);
    DrawLine(surface, QPoint(5, 65), QPoint(355, 65), kFrameWhite);
    DrawLine(surface, QPoint(5, 64), QPoint(355, 64), kFrameGrey);

    // The window's border, the inner panel's border and the rounded top
    // corners (the rounded outline reaches below the window, so only its top
    // corners show).
    DrawOutline(surface, QRect(0, 0, width, height), palette.NormalBorder);
    DrawOutline(surface, QRect(5, 24, 350, height - 29), palette.NormalBorder);
    DrawRoundedOutline(surface, QRect(0, 0, width - 1, height + 20), 7, palette.NormalBorder);

    const QFont font = SkinFont(FontBold);
    const int textHeight = TextExtent(font, title).height();
    DrawHaloText(surface, font, QPoint(6, 12 - textHeight / 2), title, palette.NormalBorder,
                 kFrameWhite);
}

void RequestFrameRepaint() {
    if (QWidget* main = Window(WindowMain))
        main->update();
}

void InstallFrameProcedure(QWidget* window) {
    if (window != nullptr)
        window->installEventFilter(&Procedure());
}

} // namespace tarnix

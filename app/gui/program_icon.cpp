/*
 * Draws the program icon with QPainter and turns the application's loaded logo into an indexed
 * image. DrawIcon works in a 32-unit coordinate system that is scaled to the requested size, so
 * both icon sizes come from one drawing. LogoImage copies the palette and the per-pixel colour
 * indices from the application object into an 8-bit indexed QImage.
 */
#include "program_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "toolapp.h"

namespace tv {
namespace {

// A blue tile with a serial plug: the adapter between PC and controller.
QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // For example, size 16 gives a factor of 0.5, so the 30-unit tile becomes 15 pixels.
    p.scale(size / 32.0, size / 32.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    // Plug shell (a D shape) with two rows of pins.
    QPainterPath shell;
    shell.moveTo(5, 9);
    shell.lineTo(27, 9);
    shell.lineTo(24, 19);
    shell.lineTo(8, 19);
    shell.closeSubpath();
    p.setBrush(QColor(0xe8, 0xee, 0xf6));
    p.drawPath(shell);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    // The upper row has five pins, 3.5 units apart from x 9 to 23. The lower row has four pins,
    // shifted by half a step (1.75) so they sit between them.
    for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(9 + i * 3.5, 12.5), 1.1, 1.1);
    for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(10.75 + i * 3.5, 15.8), 1.1, 1.1);
    // Cable.
    p.setBrush(QColor(0xf2, 0xa9, 0x00));
    p.drawRect(QRectF(14.5, 19, 3, 9));
    return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    icon.addPixmap(DrawIcon(32));  // icon 200
    icon.addPixmap(DrawIcon(16));  // icon 201
    return icon;
}

QImage LogoImage(const ToolApp& app) {
    // A null image is returned unless a logo is loaded and the palette has at least kLogoColours
    // entries; any extra entries are ignored.
    if (!app.logoLoaded || app.logoPalette.size() < static_cast<size_t>(kLogoColours)) return {};
    QImage image(kLogoWidth, kLogoHeight, QImage::Format_Indexed8);
    QList<QRgb> colours;
    // OR-ing in 0xff000000 makes every colour opaque, whatever its top byte holds.
    for (int i = 0; i < kLogoColours; ++i) colours << (0xff000000u | app.logoPalette[static_cast<size_t>(i)]);
    image.setColorTable(colours);
    for (int y = 0; y < kLogoHeight; ++y) {
        uchar* row = image.scanLine(y);
        // The value of LogoPixel is cut to a byte and used as an index into the colour table.
        for (int x = 0; x < kLogoWidth; ++x) row[x] = static_cast<uchar>(app.LogoPixel(x, y));
    }
    return image;
}

}  // namespace tv

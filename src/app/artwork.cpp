/*
 * Paints the program's artwork with QPainter rather than loading image files: the startup picture
 * shown before an image is loaded, and the round icon of the about box. The startup picture is
 * drawn on a 512 by 512 canvas in fixed coordinates with the two helpers for a bar chart and a
 * step wedge, then scaled to the requested size at the end. The icon is drawn directly at the
 * requested size.
 */
#include "app/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kelo::app {

namespace {

// A bar-pattern test chart: groups of three bars getting finer to the right.
void drawBarChart(QPainter& p, QRectF area) {
    p.fillRect(area, QColor(24, 24, 24));
    double x = area.left() + 6;
    double bar = 9.0;
    // Stops once bars would be thinner than a pixel or the next group (up to 6*bar wide) would
    // pass the right edge. For the startup picture's 250-pixel area starting at x 82, widths 9,
    // 6.48, 4.67 and 3.36 fit. The next group at 2.42 would need x 314 + 14.5 = 328.5, past 326,
    // so four groups are drawn.
    while (bar >= 1.0 && x + 6 * bar < area.right()) {
        for (int k = 0; k < 3; ++k) {
            // Bars keep a 6-pixel margin above and below inside the dark area.
            p.fillRect(QRectF(x, area.top() + 6, bar, area.height() - 12), QColor(230, 230, 230));
            x += 2 * bar;
        }
        x += 2 * bar + 4;
        bar *= 0.72;
    }
}

// A step wedge: grey levels from dark to bright.
void drawStepWedge(QPainter& p, QRectF area, int steps) {
    const double w = area.width() / steps;
    for (int i = 0; i < steps; ++i) {
        // Grey rises linearly from 20 at the first step to 255 at the last. With 11 steps, integer
        // division gives 20, 43, 67, … 255. steps must be at least 2, or the divisor is zero.
        const int g = 20 + (235 * i) / (steps - 1);
        // The extra half pixel overlaps the next step, so that fractional step widths (360/11 ≈
        // 32.7 in the startup picture) leave no gap between them.
        p.fillRect(QRectF(area.left() + i * w, area.top(), w + 0.5, area.height()), QColor(g, g, g));
    }
}

}  // namespace

QImage startupPicture(QSize size) {
    // Every coordinate below is on this fixed canvas; other sizes are reached only by the final
    // scale.
    const int s = 512;
    QImage img(s, s, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient bg(0, 0, 0, s);
    bg.setColorAt(0.0, QColor(8, 16, 32));
    bg.setColorAt(1.0, QColor(0, 0, 0));
    p.fillRect(img.rect(), bg);

    // A detector-like frame with a slit, a bar chart and a step wedge in it.
    const QRectF field(56, 150, 400, 210);
    p.setPen(QPen(QColor(60, 90, 130), 2));
    p.setBrush(QColor(12, 20, 34));
    p.drawRoundedRect(field, 8, 8);
    drawBarChart(p, QRectF(76, 170, 250, 80));
    p.fillRect(QRectF(356, 170, 80, 80), QColor(24, 24, 24));
    // A 3-pixel white slit centred in the 80-pixel square that starts at 356: 356 + 40 − 1.5 =
    // 394.5.
    p.fillRect(QRectF(394.5, 170, 3, 80), QColor(245, 245, 245));  // the slit
    drawStepWedge(p, QRectF(76, 274, 360, 30), 11);

    // A line profile across the wedge, in the view's profile colour.
    QPainterPath profile;
    for (int i = 0; i <= 360; ++i) {
        // Maps the 361 x positions onto the 11 wedge steps. Position 360 gives 3960/361 = 10, so
        // the step runs 0 to 10 across the wedge.
        const int step = (i * 11) / 361;
        // Each step lifts the trace 3.6 pixels above a base of 350. A sawtooth of period 7 is
        // added on top: (i%7)−3 runs from −3 to 3, times 0.4, giving ±1.2 pixels.
        const double y = 350 - step * 3.6 - ((i % 7) - 3) * 0.4;
        if (i == 0) profile.moveTo(76 + i, y);
        else profile.lineTo(76 + i, y);
    }
    p.setPen(QPen(QColor(255, 60, 60), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(profile);

    // Qt substitutes another family if this one is not installed; the text rectangles do not
    // depend on the font.
    QFont title(QStringLiteral("IPAPGothic"));
    title.setPixelSize(64);
    title.setBold(true);
    title.setItalic(true);
    p.setFont(title);
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRectF(0, 28, s, 80), Qt::AlignCenter, QStringLiteral("KE-LO"));

    QFont sub(QStringLiteral("IPAPGothic"));
    sub.setPixelSize(16);
    p.setFont(sub);
    p.setPen(QColor(150, 200, 255));
    p.drawText(QRectF(0, 104, s, 24), Qt::AlignCenter,
               QStringLiteral("DICOM Viewer  /  Image Quality Workstation  Ver3.701XE"));

    p.setPen(QColor(200, 200, 200));
    p.drawText(QRectF(0, 380, s, 24), Qt::AlignCenter,
               QStringLiteral("MTF (slit, bar chart)   NPS 1D / 2D   DRC"));
    p.setPen(QColor(140, 140, 140));
    sub.setPixelSize(14);
    p.setFont(sub);
    p.drawText(QRectF(0, 430, s, 44), Qt::AlignCenter,
               QStringLiteral("画像ファイルをここにドロップするか、\nI＆O タブの Load で開いてください。"));
    p.end();
    // Aspect ratio is ignored, so a non-square size stretches the picture; a 512 by 512 request
    // returns the drawing unscaled.
    return size == img.size() ? img : img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage aboutIcon(QSize size) {
    // A premultiplied ARGB image filled with transparency, so only the circle is opaque.
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so the 1-pixel white outline is not clipped at the image edge.
    const QRectF r = QRectF(img.rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(QColor(255, 255, 255), 1));
    p.setBrush(QColor(30, 90, 200));
    p.drawEllipse(r);
    QFont f(QStringLiteral("IPAPGothic"));
    // The glyph is 70% of the circle's height, with a floor of 8 pixels. The about box's 40-pixel
    // icon gets 38 × 0.7 = 26 pixels.
    f.setPixelSize(qMax(8, static_cast<int>(r.height() * 0.7)));
    f.setBold(true);
    f.setItalic(true);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("i"));
    p.end();
    return img;
}

}  // namespace kelo::app

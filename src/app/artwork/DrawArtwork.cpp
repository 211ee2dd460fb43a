// Draws the program's icon (designed on a 64 x 64 grid, drawn at any size) and its 240 x 69 logo
// as PNG files. Only shapes, no fonts: the pictures come out the same on every machine and no
// display is needed.
// Usage: marnook_draw_artwork [logo:LOGO.png] [SIZE:ICON.png]...

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QString>

#include <array>
#include <cstdio>
#include <cstring>

namespace {

const QColor cNavy(0x1d, 0x35, 0x57);
const QColor cTeal(0x1f, 0x8a, 0x9a);
const QColor cEmber(0xe7, 0x6f, 0x51);

// One reading per column, sampled and held: the picture of what the program records.
constexpr std::array<double, 9> cTrace = {0.62, 0.48, 0.55, 0.30, 0.38, 0.18, 0.42, 0.34, 0.50};

// The values of cTrace are fractions of the box's height measured from its top, so a smaller value
// sits higher. The painter is left with no pen and the dots' brush.
void drawSampledTrace(QPainter &painter, const QRectF &box, const QColor &line, const QColor &dots,
                      double lineWidth, double dotRadius)
{
    // Nine samples have eight gaps, so the first and last sit on the box's edges: a width of 44
    // gives steps of 5.5.
    const double step = box.width() / double(cTrace.size() - 1);
    QPainterPath path;
    for (std::size_t i = 0; i < cTrace.size(); ++i) {
        const QPointF point(box.left() + step * double(i), box.top() + box.height() * cTrace[i]);
        if (i == 0) {
            path.moveTo(point);
        } else {
            // Holds the previous height up to the new column before the jump; a single line to the
            // point would slope.
            path.lineTo(point.x(), path.currentPosition().y());
            path.lineTo(point);
        }
    }
    // The icon's gradient brush is still set here and would fill the area under the open path.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(line, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dots);
    for (std::size_t i = 0; i < cTrace.size(); ++i) {
        const QPointF point(box.left() + step * double(i), box.top() + box.height() * cTrace[i]);
        painter.drawEllipse(point, dotRadius, dotRadius);
    }
}

QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the corners outside the rounded body are never
    // painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on all lengths are in the 64-unit grid, pen widths and dot radii included: at size
    // 128 a width of 3 covers 6 pixels.
    painter.scale(size / 64.0, size / 64.0);

    QLinearGradient body(0, 0, 0, 64);
    body.setColorAt(0, cTeal);
    body.setColorAt(1, cNavy);
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // A faint screen grid behind the trace.
    painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
    for (int x = 14; x <= 50; x += 12)
        painter.drawLine(QPointF(x, 10), QPointF(x, 54));
    for (int y = 16; y <= 52; y += 12)
        painter.drawLine(QPointF(8, y), QPointF(56, y));

    // The highest sample, 0.18, lands at y = 12 + 40 * 0.18 = 19.2 and the lowest, 0.62, at 36.8.
    drawSampledTrace(painter, QRectF(10, 12, 44, 40), Qt::white, cEmber, 3.0, 3.2);
    return image;
}

// The word "Marnook" from strokes on a baseline at 50, x-height 28, cap height 12.
QPainterPath wordPath()
{
    constexpr double cBase = 50;
    constexpr double cX = 28;
    constexpr double cCap = 12;
    constexpr double cGap = 8;
    QPainterPath path;
    // Left edge of the next letter; each letter adds its own width and the gap, so the a starts at
    // 14 + 30 + 8 + 2 = 54.
    double x = 14;

    // M
    path.moveTo(x, cBase);
    path.lineTo(x, cCap);
    path.lineTo(x + 15, cBase - 14);
    path.lineTo(x + 30, cCap);
    path.lineTo(x + 30, cBase);
    x += 30 + cGap + 2;

    // a: a bowl with its stem on the right
    path.addEllipse(QRectF(x, cX, 19, cBase - cX));
    path.moveTo(x + 19, cX);
    path.lineTo(x + 19, cBase);
    x += 19 + cGap;

    // r
    path.moveTo(x, cBase);
    path.lineTo(x, cX);
    // A new subpath, so that the arm springs from the stem without a line from the foot.
    path.moveTo(x, cX + 10);
    path.cubicTo(x, cX + 2, x + 6, cX, x + 13, cX + 1);
    x += 13 + cGap - 1;

    // n
    path.moveTo(x, cBase);
    path.lineTo(x, cX);
    path.moveTo(x, cBase);
    path.lineTo(x, cX + 9);
    // The arc's box puts its 180 degree point at (x, cX + 9), where the stem stopped, so no
    // joining line appears; the negative sweep goes over the top to the right side.
    path.arcTo(QRectF(x, cX, 18, 18), 180, -180);
    path.lineTo(x + 18, cBase);
    x += 18 + cGap;

    // o o
    for (int i = 0; i < 2; ++i) {
        path.addEllipse(QRectF(x, cX, 20, cBase - cX));
        x += 20 + cGap;
    }

    // k
    path.moveTo(x, cCap);
    path.lineTo(x, cBase);
    path.moveTo(x + 16, cX);
    path.lineTo(x, cX + 14);
    // The leg starts about where the arm passes: at x + 6 the arm is at 36.75, the leg at 37.
    path.moveTo(x + 6, cX + 9);
    path.lineTo(x + 17, cBase);
    return path;
}

QImage drawLogo()
{
    QImage image(240, 69, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(cNavy, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(wordPath());

    // The trace runs below the word: the letters' stroke ends at 53, and the highest dot reaches
    // up to about 55.2.
    drawSampledTrace(painter, QRectF(14, 56, 200, 8), cTeal, cEmber, 2.0, 2.2);
    return image;
}

bool save(const QImage &image, const char *path)
{
    // The format is named, so the file's extension does not decide it.
    if (image.save(QString::fromLocal8Bit(path), "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}

}

// Files are written in the order of the arguments, and those before a failing one stay. Returns 2
// for a bad argument, 1 for a failed write.
int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [logo:LOGO.png] [SIZE:ICON.png]...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "logo:", 5) == 0) {
            if (!save(drawLogo(), argv[i] + 5))
                return 1;
            continue;
        }
        int size = 0;
        int pathAt = 0;
        // The count returned leaves out %n, so a missing colon shows only as pathAt still 0;
        // "64:a.png" gives size 64 and pathAt 3.
        if (std::sscanf(argv[i], "%d:%n", &size, &pathAt) != 1 || pathAt == 0 || size < 16 || size > 1024) {
            std::fprintf(stderr, "neither logo:FILE nor SIZE:FILE: %s\n", argv[i]);
            return 2;
        }
        if (!save(drawIcon(size), argv[i] + pathAt))
            return 1;
    }
    return 0;
}

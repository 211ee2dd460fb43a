#include "ResultGraph.h"

#include "acquisition/ADINDataClass.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr QRgb cWhite = 0xFFFFFFFF;
constexpr QRgb cBlack = 0xFF000000;

void PrepareWhite(QImage &picture)
{
    if (picture.size() != QSize(ResultGraph::cWidth, ResultGraph::cHeight) || picture.format() != QImage::Format_RGB32)
        picture = QImage(ResultGraph::cWidth, ResultGraph::cHeight, QImage::Format_RGB32);
    picture.fill(cWhite);
}

// Row of each byte value: 0 on the bottom row, maxValue on the top row; values beyond the
// target's full scale stay on the top row.
std::array<int, 256> RowsOfValues(qint32 maxValue)
{
    const double full = maxValue > 0 ? double(maxValue) : 255.0;
    const int bottom = ResultGraph::cHeight - 1;
    std::array<int, 256> rows{};
    for (int v = 0; v < 256; ++v)
        rows[size_t(v)] = std::clamp(int(double(bottom) - double(v) * double(bottom) / full), 0, bottom);
    return rows;
}

void PreparePainter(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
}

}

QImage ResultGraph::NewPicture()
{
    QImage picture;
    PrepareWhite(picture);
    return picture;
}

QString ResultGraph::HistDivText(int index)
{
    return QStringLiteral("%1分割(%2)").arg(HistBins(index)).arg(1 << index);
}

void ResultGraph::DrawLineGraphPlain(QImage &picture, const ADINDataArray &data, qint32 maxValue)
{
    PrepareWhite(picture);
    const qint64 n = data.UBound();
    if (n <= 1)
        return;
    const auto rows = RowsOfValues(maxValue);
    const double step = double(cWidth) / double(n);
    QPainter painter(&picture);
    PreparePainter(painter);
    QPoint previous(0, rows[data[1].mValue]);
    for (qint64 i = 2; i <= n; ++i) {
        const QPoint point(int(step * double(i - 1)), rows[data[i].mValue]);
        painter.drawLine(previous, point);
        previous = point;
    }
}

void ResultGraph::DrawLineGraph(QImage &picture, const ADINDataArray &data, qint32 maxValue)
{
    PrepareWhite(picture);
    const qint64 n = data.UBound();
    if (n <= 1)
        return;
    const auto rows = RowsOfValues(maxValue);
    const double step = double(cWidth) / double(n);
    QPainter painter(&picture);
    PreparePainter(painter);

    // The segments between samples of one column are vertical and joined end to end, so
    // together they cover exactly the rows from the column's lowest to its highest sample.
    QPoint previous(0, rows[data[1].mValue]);
    int runTop = previous.y();
    int runBottom = previous.y();
    bool runHasSegments = false;
    for (qint64 i = 2; i <= n; ++i) {
        const QPoint point(int(step * double(i - 1)), rows[data[i].mValue]);
        if (point.x() == previous.x()) {
            runTop = std::min(runTop, point.y());
            runBottom = std::max(runBottom, point.y());
            runHasSegments = true;
        } else {
            if (runHasSegments)
                painter.drawLine(previous.x(), runTop, previous.x(), runBottom);
            painter.drawLine(previous, point);
            runTop = runBottom = point.y();
            runHasSegments = false;
        }
        previous = point;
    }
    if (runHasSegments)
        painter.drawLine(previous.x(), runTop, previous.x(), runBottom);
}

qint32 ResultGraph::DrawHistogram(QImage &picture, const ADINDataArray &data, int divIndex)
{
    PrepareWhite(picture);
    const qint64 n = data.UBound();
    if (n <= 0)
        return 0;
    divIndex = std::clamp(divIndex, 0, cHistDivCount - 1);
    const int bins = HistBins(divIndex);

    std::array<qint64, 256> counts{};
    for (qint64 i = 1; i <= n; ++i)
        ++counts[size_t(data[i].mValue >> divIndex)];

    // Three quarters of the samples fill the height; a single sample still gets a full scale.
    const qint64 histMax = std::max<qint64>(1, (3 * n) / 4);

    // The bars are a picture bins wide and histMax high, copied onto the canvas by nearest
    // neighbour. That picture is never made: with a long run it would be hundreds of thousands
    // of rows high. Each canvas pixel takes the bar picture's pixel under its centre instead.
    std::array<qint64, cWidth> barTop{};
    for (int x = 0; x < cWidth; ++x) {
        const int bin = int((qint64(2 * x + 1) * bins) / (2 * cWidth));
        barTop[size_t(x)] = histMax - counts[size_t(bin)];
    }
    for (int y = 0; y < cHeight; ++y) {
        const qint64 sourceRow = (qint64(2 * y + 1) * histMax) / (2 * cHeight);
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < cWidth; ++x) {
            if (sourceRow >= barTop[size_t(x)])
                line[x] = cBlack;
        }
    }
    return qint32(std::min<qint64>(histMax, std::numeric_limits<qint32>::max()));
}

#include "ScopeRaster.h"

#include <algorithm>
#include <cmath>

namespace {

// Far outside any plot, still exact in the painter's integer pixels.
constexpr qint64 cFarColumn = qint64(1) << 16;

int clampedColumn(qint64 column)
{
    return int(std::clamp(column, -cFarColumn, cFarColumn));
}

}

namespace ScopeRaster {

bool Breaks::Between(double fromMicros, double toMicros) const
{
    if (toMicros - fromMicros > mLongest)
        return true;
    const auto resume = std::lower_bound(mResumes.cbegin(), mResumes.cend(), fromMicros,
                                         [](double t, double from) { return t <= from; });
    return resume != mResumes.cend() && *resume <= toMicros;
}

void Trace(const ScopeSamples &samples, const ScopeColumns &columns, const RowTable &rows, std::vector<ScopeColumn> &scratch,
           QList<QPoint> &points, const Breaks &breaks, QList<qsizetype> *starts)
{
    points.clear();
    if (starts)
        starts->clear();
    samples.Decimate(columns, scratch);
    const auto add = [&points](int x, int y) {
        if (points.isEmpty() || points.constLast() != QPoint(x, y))
            points.append(QPoint(x, y));
    };
    for (size_t k = 0; k < scratch.size(); ++k) {
        const ScopeColumn &c = scratch[k];
        const int x = clampedColumn(c.mColumn);
        if (starts && k > 0 && breaks.Between(scratch[k - 1].mLastMicros, c.mFirstMicros)) {
            starts->append(points.size());
            points.append(QPoint(x, rows[c.mFirst]));
        }
        add(x, rows[c.mFirst]);
        add(x, rows[c.mMin]);
        add(x, rows[c.mMax]);
        add(x, rows[c.mLast]);
    }
}

void TraceOfEverySample(const ScopeSamples &samples, const ScopeColumns &columns, const RowTable &rows, QList<QPoint> &points)
{
    points.clear();
    for (qint64 i = 0; i < samples.Size(); ++i) {
        if (!samples.Taken(i))
            continue;
        const QPoint p(clampedColumn(columns.ColumnOf(samples.Time(i))), rows[samples.Value(i)]);
        if (points.isEmpty() || points.constLast() != p)
            points.append(p);
    }
}

void Rasterize(const QList<QPoint> &points, QImage &image, QRgb color)
{
    Rasterize(points, image, color, Alarm{});
}

void Rasterize(const QList<QPoint> &points, QImage &image, QRgb color, const Alarm &alarm, const QList<qsizetype> &starts)
{
    const int width = image.width();
    const int height = image.height();
    if (points.isEmpty() || width <= 0 || height <= 0)
        return;
    // A line whose x never goes back covers one run of rows in each column: each segment's pixels
    // there are one run, and neighbouring segments share their end pixel. The runs are found
    // first, then filled, so that a busy column is written once, not once per segment.
    std::vector<int> low(size_t(width), std::numeric_limits<int>::max());
    std::vector<int> high(size_t(width), std::numeric_limits<int>::min());
    const auto mark = [&](int x, int y) {
        if (x < 0 || x >= width)
            return;
        low[size_t(x)] = std::min(low[size_t(x)], y);
        high[size_t(x)] = std::max(high[size_t(x)], y);
    };
    mark(points.first().x(), points.first().y());
    qsizetype nextStart = 0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        while (nextStart < starts.size() && starts.at(nextStart) < i)
            ++nextStart;
        if (nextStart < starts.size() && starts.at(nextStart) == i) {
            mark(points.at(i).x(), points.at(i).y());
            continue;
        }
        int x = points.at(i - 1).x();
        int y = points.at(i - 1).y();
        const int x1 = points.at(i).x();
        const int y1 = points.at(i).y();
        if (x == x1) {
            mark(x, y);
            mark(x, y1);
            continue;
        }
        // Wholly beside the plot: nothing of it shows.
        if ((x < 0 && x1 < 0) || (x >= width && x1 >= width))
            continue;
        const int dx = std::abs(x1 - x);
        const int sx = x < x1 ? 1 : -1;
        const int dy = -std::abs(y1 - y);
        const int sy = y < y1 ? 1 : -1;
        // A steep step to the next column, the common case of a busy plot: the steps below would
        // give the first (n - 1) / 2 + 1 rows to this column and the rest to the next.
        if (dx == 1 && dy < 0) {
            const int k = (-dy - 1) / 2;
            mark(x, y);
            mark(x, y + sy * k);
            mark(x1, y + sy * (k + 1));
            mark(x1, y1);
            continue;
        }
        int error = dx + dy;
        while (true) {
            mark(x, y);
            if (x == x1 && y == y1)
                break;
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x += sx;
            }
            if (twice <= dx) {
                error += dx;
                y += sy;
            }
        }
    }
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    qint64 pixels = 0;
    for (int x = 0; x < width; ++x) {
        // A column the line never reached has low above high, and keeps it.
        low[size_t(x)] = std::clamp(low[size_t(x)], 0, height);
        high[size_t(x)] = std::clamp(high[size_t(x)], -1, height - 1);
        pixels += std::max(high[size_t(x)] - low[size_t(x)] + 1, 0);
    }
    // Long runs are filled row by row, along the memory; short ones column by column.
    const auto colorOf = [&](int y) { return y < alarm.mAbove || y > alarm.mBelow ? alarm.mColor : color; };
    if (pixels > qint64(width) * height / 8) {
        for (int y = 0; y < height; ++y) {
            auto *row = reinterpret_cast<QRgb *>(bits + y * stride);
            const QRgb c = colorOf(y);
            for (int x = 0; x < width; ++x)
                if (low[size_t(x)] <= y && y <= high[size_t(x)])
                    row[x] = c;
        }
        return;
    }
    for (int x = 0; x < width; ++x)
        for (int y = low[size_t(x)]; y <= high[size_t(x)]; ++y)
            reinterpret_cast<QRgb *>(bits + y * stride)[x] = colorOf(y);
}

}

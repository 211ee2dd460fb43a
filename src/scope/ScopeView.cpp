#include "ScopeView.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The narrowest window: a few samples' time at the finest.
constexpr double cMinWindowMicros = 100.0;
constexpr double cMinYPart = 1e-6;
// Far outside any plot, still exact in the painter's integer pixels.
constexpr qint64 cFarColumn = qint64(1) << 16;

int clampedColumn(qint64 column)
{
    return int(std::clamp(column, -cFarColumn, cFarColumn));
}

}

void ScopeView::Follow(const ScopeRun &run)
{
    const double last = run.LastTime();
    if (mSpanMicros <= 0.0) {
        SetWindow(run.FirstTime(), std::max(last, run.FirstTime() + cMinWindowMicros));
        return;
    }
    SetWindow(std::max(0.0, last - mSpanMicros), std::max(last, mSpanMicros));
}

void ScopeView::Fit(const ScopeRun &run)
{
    SetWindow(run.FirstTime(), std::max(run.LastTime(), run.FirstTime() + (run.RowCount() > 1 ? cMinWindowMicros : 1e6)));
    mYLow = 0.0;
    mYHigh = 1.0;
}

void ScopeView::SetWindow(double start, double end)
{
    if (!(end - start >= cMinWindowMicros)) {
        const double middle = (start + end) / 2.0;
        start = middle - cMinWindowMicros / 2.0;
        end = middle + cMinWindowMicros / 2.0;
    }
    mStart = start;
    mEnd = end;
}

void ScopeView::SetYPart(double low, double high)
{
    if (high - low >= cMinYPart) {
        mYLow = low;
        mYHigh = high;
    }
}

void ScopeView::Zoom(ZoomMode mode, double factor, double centerMicros, double centerFraction)
{
    if (!(factor > 0.0))
        return;
    if (mode != cZoomY)
        SetWindow(centerMicros - (centerMicros - mStart) / factor, centerMicros + (mEnd - centerMicros) / factor);
    if (mode != cZoomX) {
        const double center = mYLow + centerFraction * (mYHigh - mYLow);
        const double low = center - (center - mYLow) / factor;
        const double high = center + (mYHigh - center) / factor;
        if (high - low >= cMinYPart) {
            mYLow = low;
            mYHigh = high;
        }
    }
}

void ScopeView::ZoomTo(ZoomMode mode, const QRectF &fractions)
{
    const QRectF r = fractions.normalized();
    if (mode != cZoomY && r.width() > 0.0) {
        const double span = mEnd - mStart;
        SetWindow(mStart + r.left() * span, mStart + r.right() * span);
    }
    if (mode != cZoomX && r.height() > 0.0) {
        const double part = mYHigh - mYLow;
        const double low = mYLow + (1.0 - r.bottom()) * part;
        const double high = mYLow + (1.0 - r.top()) * part;
        if (high - low >= cMinYPart) {
            mYLow = low;
            mYHigh = high;
        }
    }
}

void ScopeView::Pan(double widthFraction, double heightFraction)
{
    const double shift = widthFraction * (mEnd - mStart);
    mStart += shift;
    mEnd += shift;
    const double lift = heightFraction * (mYHigh - mYLow);
    mYLow += lift;
    mYHigh += lift;
}

bool ScopeView::valuesInWindow(const ScopeRun &run, int c, double &low, double &high) const
{
    const ScopeSamples &samples = run.Samples(c);
    quint8 min = 0;
    quint8 max = 0;
    if (!samples.MinMax(samples.LowerBound(mStart), samples.LowerBound(std::nextafter(mEnd, mEnd + 1.0)), min, max))
        return false;
    const ScopeChannel &channel = run.Channel(c);
    low = std::min(channel.Converted(min), channel.Converted(max));
    high = std::max(channel.Converted(min), channel.Converted(max));
    return true;
}

std::pair<double, double> ScopeView::ChannelRange(const ScopeRun &run, int c) const
{
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    const auto widen = [&](int channel) {
        double l = 0.0;
        double h = 0.0;
        if (valuesInWindow(run, channel, l, h)) {
            low = std::min(low, l);
            high = std::max(high, h);
        }
    };
    const ScopeChannel &channel = run.Channel(c);
    if (mSharedAxis) {
        for (int other = 0; other < run.ChannelCount(); ++other)
            if (run.Channel(other).mShown)
                widen(other);
    } else {
        widen(c);
    }
    if (!std::isfinite(low)) {
        // Nothing in the window: the target's full scale.
        low = std::min(channel.Converted(0), channel.Converted(channel.mTarget.mMaxValue));
        high = std::max(channel.Converted(0), channel.Converted(channel.mTarget.mMaxValue));
    }
    const double margin = high > low ? (high - low) * 0.05 : std::max(std::fabs(high) * 0.05, 0.5);
    low -= margin;
    high += margin;
    if (!mSharedAxis) {
        if (channel.mMin)
            low = *channel.mMin;
        if (channel.mMax)
            high = *channel.mMax;
    }
    if (!(high > low))
        high = low + 1.0;
    return {low, high};
}

std::pair<double, double> ScopeView::ShownRange(const ScopeRun &run, int c) const
{
    const auto [low, high] = ChannelRange(run, c);
    return {low + mYLow * (high - low), low + mYHigh * (high - low)};
}

namespace {

int rowIn(double value, double low, double high, int height)
{
    const double bottom = double(height - 1);
    const double y = bottom - (value - low) / (high - low) * bottom;
    return int(std::clamp(std::lround(y), -long(cFarColumn), long(cFarColumn)));
}

}

ScopeView::RowTable ScopeView::Rows(const ScopeRun &run, int c, int height) const
{
    const auto [low, high] = ShownRange(run, c);
    const ScopeChannel &channel = run.Channel(c);
    RowTable rows{};
    for (int v = 0; v < 256; ++v)
        rows[size_t(v)] = rowIn(channel.Converted(v), low, high, height);
    return rows;
}

int ScopeView::RowOf(const ScopeRun &run, int c, double value, int height) const
{
    const auto [low, high] = ShownRange(run, c);
    return rowIn(value, low, high, height);
}

ScopeView::Alarm ScopeView::AlarmRows(const ScopeRun &run, int c, int height, QRgb color) const
{
    const ScopeChannel &channel = run.Channel(c);
    Alarm alarm;
    alarm.mColor = color;
    // Rows count down as converted values go up.
    if (channel.mHigh)
        alarm.mAbove = RowOf(run, c, *channel.mHigh, height);
    if (channel.mLow)
        alarm.mBelow = RowOf(run, c, *channel.mLow, height);
    return alarm;
}

ScopeColumns ScopeView::Columns(int width) const
{
    return {mStart, (mEnd - mStart) / double(std::max(width, 1)), width};
}

double ScopeView::TimeAt(double x, int width) const
{
    return mStart + x / double(std::max(width, 1)) * (mEnd - mStart);
}

double ScopeView::XOf(double micros, int width) const
{
    return (micros - mStart) / (mEnd - mStart) * double(width);
}

void ScopeView::Trace(const ScopeSamples &samples, const ScopeColumns &columns, const RowTable &rows,
                      std::vector<ScopeColumn> &scratch, QList<QPoint> &points)
{
    points.clear();
    samples.Decimate(columns, scratch);
    const auto add = [&points](int x, int y) {
        if (points.isEmpty() || points.constLast() != QPoint(x, y))
            points.append(QPoint(x, y));
    };
    for (const ScopeColumn &c : scratch) {
        const int x = clampedColumn(c.mColumn);
        add(x, rows[c.mFirst]);
        add(x, rows[c.mMin]);
        add(x, rows[c.mMax]);
        add(x, rows[c.mLast]);
    }
}

void ScopeView::TraceOfEverySample(const ScopeSamples &samples, const ScopeColumns &columns, const RowTable &rows,
                                   QList<QPoint> &points)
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

void ScopeView::Rasterize(const QList<QPoint> &points, QImage &image, QRgb color)
{
    Rasterize(points, image, color, Alarm{});
}

void ScopeView::Rasterize(const QList<QPoint> &points, QImage &image, QRgb color, const Alarm &alarm)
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
    for (qsizetype i = 1; i < points.size(); ++i) {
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

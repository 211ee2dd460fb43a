/*
 * Maps a run's times and values to plot pixels and back. The state is a time window, mStart to
 * mEnd, and a vertical part, mYLow to mYHigh, given as fractions of each channel's value range;
 * following, fitting, zooming and panning change only these. Rows for traces, single values and
 * alarm limits all go through ShownRange and rowIn, so they line up. The value range is worked out
 * from the samples in the window, so moving in time can also change the rows.
 */
#include "ScopeView.h"

#include "ScopeAxis.h"

#include <algorithm>
#include <cmath>

namespace {

// The narrowest window: a few samples' time at the finest.
constexpr double cMinWindowMicros = 100.0;
constexpr double cMinYPart = 1e-6;
// Far outside any plot, still exact in the painter's integer pixels.
constexpr long cFarRow = 1L << 16;

}

void ScopeView::Follow(const ScopeRun &run)
{
    const double last = run.LastTime();
    // A span of zero or less stands for the whole run.
    if (mSpanMicros <= 0.0) {
        SetWindow(run.FirstTime(), std::max(last, run.FirstTime() + cMinWindowMicros));
        return;
    }
    // The window keeps its full span from the start: with a span of 10 s it shows 0 to 10 s when
    // the run is at 3 s, and 15 to 25 s when it is at 25 s.
    SetWindow(std::max(0.0, last - mSpanMicros), std::max(last, mSpanMicros));
}

void ScopeView::Fit(const ScopeRun &run)
{
    // A run of one row or none has no length of its own and gets at least a second.
    SetWindow(run.FirstTime(), std::max(run.LastTime(), run.FirstTime() + (run.RowCount() > 1 ? cMinWindowMicros : 1e6)));
    mYLow = 0.0;
    mYHigh = 1.0;
}

void ScopeView::SetWindow(double start, double end)
{
    // Too short a window, or one whose end lies before its start, is widened about its middle: 500
    // to 520 becomes 460 to 560.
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
    // Unlike the time window, too narrow or reversed a part is ignored and the old one stays.
    if (high - low >= cMinYPart) {
        mYLow = low;
        mYHigh = high;
    }
}

void ScopeView::Zoom(ZoomMode mode, double factor, double centerMicros, double centerFraction)
{
    if (!(factor > 0.0))
        return;
    // The centre keeps its place on the plot: 0 to 1000 zoomed by 2 about 250 gives 125 to 625,
    // with 250 still a quarter of the way in.
    if (mode != cZoomY)
        SetWindow(centerMicros - (centerMicros - mStart) / factor, centerMicros + (mEnd - centerMicros) / factor);
    if (mode != cZoomX) {
        // centerFraction counts from the bottom of the plot, as mYLow does.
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
        // The rectangle counts down from the top, the vertical part up from the bottom: top 0.2
        // and bottom 0.5 of the full range give 0.5 to 0.8.
        const double low = mYLow + (1.0 - r.bottom()) * part;
        const double high = mYLow + (1.0 - r.top()) * part;
        if (high - low >= cMinYPart) {
            mYLow = low;
            mYHigh = high;
        }
    }
}

QRect ScopeView::BandRect(ZoomMode mode, const QPoint &from, const QPoint &to, const QRect &plot)
{
    // A QRect made of two points includes both, so a press without movement is one pixel and not
    // empty.
    QRect band = QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                       QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y())))
                     .intersected(plot);
    // A drag wholly outside the plot shrinks to the plot's pixel nearest to where it began.
    if (band.isEmpty())
        band = QRect(QPoint(std::clamp(from.x(), plot.left(), plot.right()), std::clamp(from.y(), plot.top(), plot.bottom())), QSize(1, 1));
    if (mode == cZoomX)
        return QRect(band.left(), plot.top(), band.width(), plot.height());
    if (mode == cZoomY)
        return QRect(plot.left(), band.top(), plot.width(), band.height());
    return band;
}

void ScopeView::Pan(double widthFraction, double heightFraction)
{
    // Shifts are fractions of what is shown now, so a drag moves the picture equally far at every
    // zoom, and both widths stay as they are.
    const double shift = widthFraction * (mEnd - mStart);
    mStart += shift;
    mEnd += shift;
    const double lift = heightFraction * (mYHigh - mYLow);
    mYLow += lift;
    mYHigh += lift;
}

std::optional<std::pair<double, double>> ScopeView::valuesInWindow(const ScopeRun &run, int c) const
{
    const ScopeSamples &samples = run.Samples(c);
    quint8 min = 0;
    quint8 max = 0;
    // The end is moved up by a hair so that a sample exactly at mEnd counts. A channel with
    // nothing taken in the window has no range.
    if (!samples.MinMax(samples.LowerBound(mStart), samples.LowerBound(std::nextafter(mEnd, mEnd + 1.0)), min, max))
        return std::nullopt;
    return run.Channel(c).ConvertedRange(min, max);
}

std::pair<double, double> ScopeView::ChannelRange(const ScopeRun &run, int c) const
{
    std::optional<std::pair<double, double>> values;
    const auto widen = [&](int channel) {
        const auto range = valuesInWindow(run, channel);
        if (range && values)
            values = std::pair{std::min(values->first, range->first), std::max(values->second, range->second)};
        else if (range)
            values = range;
    };
    const ScopeChannel &channel = run.Channel(c);
    // On a shared axis every shown channel widens the range, whichever one was asked for.
    if (mSharedAxis) {
        for (int other = 0; other < run.ChannelCount(); ++other)
            if (run.Channel(other).mShown)
                widen(other);
    } else {
        widen(c);
    }
    // One channel's own mMin and mMax cannot bind an axis that others share, so they are left out
    // there.
    return ScopeAxis::Range(values, channel.ConvertedRange(0, channel.mTarget.mMaxValue),
                            mSharedAxis ? std::nullopt : channel.mMin, mSharedAxis ? std::nullopt : channel.mMax);
}

std::pair<double, double> ScopeView::ShownRange(const ScopeRun &run, int c) const
{
    const auto [low, high] = ChannelRange(run, c);
    // A range of -5 to 5 with the part 0.5 to 1 shows 0 to 5.
    return {low + mYLow * (high - low), low + mYHigh * (high - low)};
}

namespace {

int rowIn(double value, double low, double high, int height)
{
    const double bottom = double(height - 1);
    // low falls on the bottom row, height - 1, and high on row 0: 2.5 in 0 to 5 at height 101 is
    // row 50.
    const double y = bottom - (value - low) / (high - low) * bottom;
    // Values outside keep a row beyond the plot, so that lines towards them leave it at the edge.
    return int(std::clamp(std::lround(y), -cFarRow, cFarRow));
}

}

ScopeView::RowTable ScopeView::Rows(const ScopeRun &run, int c, int height) const
{
    const auto [low, high] = ShownRange(run, c);
    const ScopeChannel &channel = run.Channel(c);
    // A byte has only 256 values, so one table serves all samples and the range is worked out
    // once.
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

ScopeRaster::Alarm ScopeView::AlarmRows(const ScopeRun &run, int c, int height, QRgb color) const
{
    const ScopeChannel &channel = run.Channel(c);
    ScopeRaster::Alarm alarm;
    alarm.mColor = color;
    // Rows count down as converted values go up.
    if (channel.mHigh)
        alarm.mAbove = RowOf(run, c, *channel.mHigh, height);
    if (channel.mLow)
        alarm.mBelow = RowOf(run, c, *channel.mLow, height);
    return alarm;
}

ScopeRaster::Breaks ScopeView::TraceBreaks(const ScopeRun &run)
{
    constexpr double cSilentMicros = 1e6;
    constexpr double cUsualSteps = 4.0;
    // A silence is never less than a second: at a usual step of 10 ms it is 1 s, at 0.5 s it is 2
    // s.
    return {std::max(cSilentMicros, cUsualSteps * run.UsualStep()), run.ResumeTimes()};
}

ScopeColumns ScopeView::Columns(int width) const
{
    // The divisor is held at 1 for a plot without width, but the width is passed on as it is, and
    // Decimate then returns nothing.
    return {mStart, (mEnd - mStart) / double(std::max(width, 1)), width};
}

double ScopeView::TimeAt(double x, int width) const
{
    // The reverse of XOf for widths of at least 1: in a window of 1000 to 2000 at width 500, x 250
    // is 1500.
    return mStart + x / double(std::max(width, 1)) * (mEnd - mStart);
}

double ScopeView::XOf(double micros, int width) const
{
    // Not held to the plot: times outside the window give an x below 0 or above width.
    return (micros - mStart) / (mEnd - mStart) * double(width);
}

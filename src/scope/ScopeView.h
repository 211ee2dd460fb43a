#pragma once

#include "ScopeRun.h"
#include "ScopeSamples.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRectF>

#include <array>
#include <limits>
#include <utility>
#include <vector>

// What the scope's plot shows of a run, without the widget: the time window, the part of the Y
// axes, each channel's Y range, and the pixels of each trace. The widget turns mouse and keys
// into these operations and draws what they give.
class ScopeView
{
public:
    enum ZoomMode { cZoomX, cZoomY, cZoomBoth };
    // Row of the plot (0 the top) of each byte value, for one channel at one plot height.
    using RowTable = std::array<int, 256>;

    // Live: the newest span (µs; 0 all of the run) while following.
    void SetSpan(double micros) { mSpanMicros = micros; }
    double Span() const { return mSpanMicros; }
    // Where the window is while following: the newest span of the run.
    void Follow(const ScopeRun &run);
    // Home: the whole run, the whole of each Y range.
    void Fit(const ScopeRun &run);
    // Zooms by factor (> 1 closer) about a time and a Y fraction (0 bottom, 1 top of the plot).
    void Zoom(ZoomMode mode, double factor, double centerMicros, double centerFraction);
    // Shows the part of the plot in rect (fractions of the plot's width and height, 0,0 top left).
    void ZoomTo(ZoomMode mode, const QRectF &fractions);
    // Moves the window by fractions of the plot's width and height.
    void Pan(double widthFraction, double heightFraction);

    double Start() const { return mStart; }
    double End() const { return mEnd; }
    void SetWindow(double start, double end);
    void SetYPart(double low, double high);
    double YLow() const { return mYLow; }
    double YHigh() const { return mYHigh; }

    // Each shown channel on an axis of its own, or all on one.
    bool mSharedAxis = false;

    // The converted range the channel's axis spans: fixed ends as set, automatic ones from the
    // values in the time window (all shown channels' with a shared axis), with a margin.
    std::pair<double, double> ChannelRange(const ScopeRun &run, int c) const;
    // The range's part shown (after Y zooms).
    std::pair<double, double> ShownRange(const ScopeRun &run, int c) const;
    RowTable Rows(const ScopeRun &run, int c, int height) const;
    ScopeColumns Columns(int width) const;
    double TimeAt(double x, int width) const;
    double XOf(double micros, int width) const;

    // The trace of one channel as a polyline in plot pixels: M4 over the pyramid, drawn as it
    // would be through every sample.
    static void Trace(const ScopeSamples &samples, const ScopeColumns &columns, const RowTable &rows,
                      std::vector<ScopeColumn> &scratch, QList<QPoint> &points);
    // The same line through every taken sample: what Trace must match pixel for pixel.
    static void TraceOfEverySample(const ScopeSamples &samples, const ScopeColumns &columns, const RowTable &rows,
                                   QList<QPoint> &points);

    // Where a trace is beyond its channel's limits: pixels in rows above mAbove (values over the
    // high limit) or below mBelow (under the low one) take mColor.
    struct Alarm
    {
        int mAbove = std::numeric_limits<int>::min();
        int mBelow = std::numeric_limits<int>::max();
        QRgb mColor = 0;
    };
    // The rows of the channel's limits at this plot height (a sample exactly at a limit is drawn
    // in the limit's row, inside); no limit, no alarm rows.
    Alarm AlarmRows(const ScopeRun &run, int c, int height, QRgb color) const;
    // The row of a converted value of channel c at this plot height, as Rows puts it.
    int RowOf(const ScopeRun &run, int c, double value, int height) const;

    // Draws the polyline into image, one pixel wide, each segment with both of its ends (so that
    // the pixels of a line do not depend on where it was cut into segments); pixels outside the
    // image are left out.
    static void Rasterize(const QList<QPoint> &points, QImage &image, QRgb color, const Alarm &alarm);
    static void Rasterize(const QList<QPoint> &points, QImage &image, QRgb color);

private:
    // The converted extremes of the channel's values in the window; false when there are none.
    bool valuesInWindow(const ScopeRun &run, int c, double &low, double &high) const;

    double mStart = 0.0;
    double mEnd = 10e6;
    double mYLow = 0.0;
    double mYHigh = 1.0;
    double mSpanMicros = 10e6;
};

#pragma once

#include "ScopeRaster.h"
#include "ScopeRun.h"
#include "ScopeSamples.h"

#include <QRect>
#include <QRectF>

#include <optional>
#include <utility>

// What the scope's plot shows of a run, without the widget: the time window, the part of the Y
// axes, each channel's Y range, and the pixels of each trace. The widget turns mouse and keys
// into these operations and draws what they give.
class ScopeView
{
public:
    enum ZoomMode { cZoomX, cZoomY, cZoomBoth };
    using RowTable = ScopeRaster::RowTable;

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
    // The rubber band between two points of the plot (widget pixels), inside it: across the
    // plot's whole height when only time is zoomed, across its whole width when only values are.
    static QRect BandRect(ZoomMode mode, const QPoint &from, const QPoint &to, const QRect &plot);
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

    // The converted range the channel's axis spans (ScopeAxis::Range): from the values in the time
    // window (all shown channels' with a shared axis, which ignores fixed ends), or the fixed ends.
    std::pair<double, double> ChannelRange(const ScopeRun &run, int c) const;
    // The range's part shown (after Y zooms).
    std::pair<double, double> ShownRange(const ScopeRun &run, int c) const;
    RowTable Rows(const ScopeRun &run, int c, int height) const;
    ScopeColumns Columns(int width) const;
    // Where the run's traces are broken: across each time the port was away, and where a
    // channel's samples are more than four usual steps apart, and at least a second (the
    // silence after which the board counts as not answering).
    static ScopeRaster::Breaks TraceBreaks(const ScopeRun &run);
    double TimeAt(double x, int width) const;
    double XOf(double micros, int width) const;

    // The rows of the channel's limits at this plot height (a sample exactly at a limit is drawn
    // in the limit's row, inside); no limit, no alarm rows.
    ScopeRaster::Alarm AlarmRows(const ScopeRun &run, int c, int height, QRgb color) const;
    // The row of a converted value of channel c at this plot height, as Rows puts it.
    int RowOf(const ScopeRun &run, int c, double value, int height) const;

private:
    // The converted extremes of the channel's values in the window; none when there are none.
    std::optional<std::pair<double, double>> valuesInWindow(const ScopeRun &run, int c) const;

    double mStart = 0.0;
    double mEnd = 10e6;
    double mYLow = 0.0;
    double mYHigh = 1.0;
    double mSpanMicros = 10e6;
};

#pragma once

#include "ScopeSamples.h"

#include <QImage>
#include <QList>
#include <QPoint>

#include <array>
#include <limits>
#include <vector>

// How a trace becomes pixels: the line through a channel's samples, made from the min/max pyramid
// (M4) so that it covers the pixels a line through every sample covers, and drawn one pixel wide.
namespace ScopeRaster {

// Row of the plot (0 the top) of each byte value, for one channel at one plot height.
using RowTable = std::array<int, 256>;

// Where a trace is beyond its channel's limits: pixels in rows above mAbove (values over the high
// limit) or below mBelow (under the low one) take mColor.
struct Alarm
{
    int mAbove = std::numeric_limits<int>::min();
    int mBelow = std::numeric_limits<int>::max();
    QRgb mColor = 0;
};

// Where a trace is broken, so that no line stands for samples that are missing: between two
// taken samples further apart than mLongest µs, and across each time in mResumes (sorted), where
// samples came again after the port had been away.
struct Breaks
{
    double mLongest = std::numeric_limits<double>::infinity();
    QList<double> mResumes;

    // Whether the line from a sample at fromMicros to the next at toMicros is left out.
    bool Between(double fromMicros, double toMicros) const;
};

// The trace of one channel as a polyline in plot pixels: M4 over the pyramid, drawn as it would
// be through every sample. Where breaks cut it, the index of the point that starts the next
// piece goes into starts.
void Trace(const ScopeSamples &samples, const ScopeColumns &columns, const RowTable &rows, std::vector<ScopeColumn> &scratch,
           QList<QPoint> &points, const Breaks &breaks = {}, QList<qsizetype> *starts = nullptr);
// The same line through every taken sample: what Trace must match pixel for pixel.
void TraceOfEverySample(const ScopeSamples &samples, const ScopeColumns &columns, const RowTable &rows, QList<QPoint> &points);

// Draws the polyline into image, one pixel wide, each segment with both of its ends (so that the
// pixels of a line do not depend on where it was cut into segments); pixels outside the image are
// left out. A point in starts begins a new piece: no segment leads to it.
void Rasterize(const QList<QPoint> &points, QImage &image, QRgb color, const Alarm &alarm, const QList<qsizetype> &starts = {});
void Rasterize(const QList<QPoint> &points, QImage &image, QRgb color);

}

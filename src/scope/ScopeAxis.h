#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// How an axis of the scope's plot is chosen: the range a channel's Y axis spans, and where the grid
// lines of an axis stand with their labels. The plot only draws what these give.
namespace ScopeAxis {

// The step between grid lines: the smallest of 1, 2 and 5 times a power of ten that cuts span into
// at most count parts. A span that is no span gets 1.
double Step(double span, int count);
// The grid lines in [low, high]: the multiples of step, in order.
QList<double> Ticks(double low, double high, double step);
// A grid line's label: as many decimals as the step needs (at most six), and never "-0".
QString Label(double value, double step);
// Where a label width wide, centred on its grid line at center, starts: moved inside [low, high]
// so that a label at either end of the axis is not cut (one wider than the room starts at low).
int LabelLeft(int center, int width, int low, int high);

// What an automatic axis spans for values from low to high: 5 % of their span more at each end,
// or for a single value 5 % of it (at least 0.5).
std::pair<double, double> WithMargin(double low, double high);
// The range of a channel's Y axis: from the values in view (the channel's full scale when none is
// in view) with their margin, then each fixed end as it is set; never empty (an end at or below
// the other gives a range 1 wide above the lower end).
std::pair<double, double> Range(const std::optional<std::pair<double, double>> &values, std::pair<double, double> fullScale,
                                std::optional<double> fixedLow, std::optional<double> fixedHigh);

}

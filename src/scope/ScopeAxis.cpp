/*
 * Plain arithmetic for the axes, with no state kept between calls. Range settles the two ends,
 * Step picks a round spacing for a span, and Ticks and Label must be given the same step if lines
 * and texts are to agree.
 */
#include "ScopeAxis.h"

#include <algorithm>
#include <cmath>

namespace {

// Far more grid lines than any plot has pixels for: a step too fine for its range draws no more.
constexpr int cMaxTicks = 1000;
constexpr double cMargin = 0.05;
constexpr double cLeastMargin = 0.5;

}

namespace ScopeAxis {

double Step(double span, int count)
{
    const double raw = span / std::max(count, 1);
    // Written as a negation so that NaN, as well as a zero or negative span, ends here before the
    // logarithm.
    if (!(raw > 0.0) || !std::isfinite(raw))
        return 1.0;
    // For a span of 7 in 5 parts raw is 1.4 and power 1, so the step is 2.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (raw <= m * power)
            return m * power;
    return 10.0 * power;
}

QList<double> Ticks(double low, double high, double step)
{
    QList<double> ticks;
    if (!(step > 0.0) || !std::isfinite(low) || !std::isfinite(high))
        return ticks;
    // Counted in steps from zero, so that each line is a whole multiple and no error piles up.
    for (double k = std::ceil(low / step); k * step <= high && ticks.size() < cMaxTicks; ++k)
        ticks.append(k * step);
    return ticks;
}

QString Label(double value, double step)
{
    // A step of 0.05 gives 2 places, one of 20 gives 0. The 1e-9 keeps a logarithm a hair under a
    // whole number from adding a decimal.
    const int places = std::clamp(int(-std::floor(std::log10(step) + 1e-9)), 0, 6);
    return QString::number(std::fabs(value) < step * 1e-9 ? 0.0 : value, 'f', places);
}

std::pair<double, double> WithMargin(double low, double high)
{
    const double margin = high > low ? (high - low) * cMargin : std::max(std::fabs(high) * cMargin, cLeastMargin);
    return {low - margin, high + margin};
}

std::pair<double, double> Range(const std::optional<std::pair<double, double>> &values, std::pair<double, double> fullScale,
                                std::optional<double> fixedLow, std::optional<double> fixedHigh)
{
    auto [low, high] = WithMargin(values ? values->first : fullScale.first, values ? values->second : fullScale.second);
    if (fixedLow)
        low = *fixedLow;
    if (fixedHigh)
        high = *fixedHigh;
    // Checked after the fixed ends are in, since one can pass the automatic other: low fixed at 10
    // over a high of 5 gives 10 to 11.
    if (!(high > low))
        high = low + 1.0;
    return {low, high};
}

}

int ScopeAxis::LabelLeft(int center, int width, int low, int high)
{
    return std::max(low, std::min(center - width / 2, high - width));
}

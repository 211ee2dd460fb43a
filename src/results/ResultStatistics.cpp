/*
 * Sums up the first samples in two passes, the mean first and then the squared distances from it,
 * and turns the figures into caption texts. Compute leaves the defaults in place for what too few
 * samples cannot give; the text methods recognise these as NaN or -1 and show "--".
 */
#include "ResultStatistics.h"

#include "NumberPattern.h"
#include "acquisition/ADINDataClass.h"

#include <algorithm>
#include <cmath>

ResultStatistics ResultStatistics::Compute(const ADINDataArray &data)
{
    return Compute(data, data.UBound());
}

ResultStatistics ResultStatistics::Compute(const ADINDataArray &data, qint64 count)
{
    ResultStatistics result;
    const qint64 n = std::clamp<qint64>(count, 0, data.UBound());
    result.mCount = n;
    if (n == 0)
        return result;

    // Start at the opposite ends of a byte's range, so the first sample sets both.
    int min = 255;
    int max = 0;
    quint64 sum = 0;
    for (qint64 i = 1; i <= n; ++i) {
        const int v = data[i].mValue;
        min = std::min(min, v);
        max = std::max(max, v);
        sum += quint64(v);
    }
    result.mMin = min;
    result.mMax = max;
    result.mSum = sum;
    result.mAverage = double(sum) / double(n);

    if (n > 1) {
        double ss = 0.0;
        for (qint64 i = 1; i <= n; ++i) {
            const double d = double(data[i].mValue) - result.mAverage;
            ss += d * d;
        }
        // Samples 2 and 4: mean 3, ss 2, deviation sqrt(2 / 1), divided by sqrt(2) gives 1.0.
        result.mStandardDeviation = std::sqrt(ss / double(n - 1)) / std::sqrt(double(n));
    }
    return result;
}

QString ResultStatistics::AverageText() const
{
    return NumberPattern::Format(mAverage, u"#.0");
}

QString ResultStatistics::StdDivText() const
{
    // Checked here, as the sign would otherwise stand before the "--" of Format.
    if (!std::isfinite(mStandardDeviation))
        return QStringLiteral("--");
    return u'±' + NumberPattern::Format(mStandardDeviation, u"#.0");
}

QString ResultStatistics::MinText() const
{
    return mMin < 0 ? QStringLiteral("--") : QString::number(mMin);
}

QString ResultStatistics::MaxText() const
{
    return mMax < 0 ? QStringLiteral("--") : QString::number(mMax);
}

QString ResultStatistics::CountText() const
{
    return QString::number(mCount);
}

QString ResultStatistics::SumText() const
{
    return QString::number(mSum);
}

QString ResultStatistics::IntervalText(double acqireSpeed) const
{
    if (mCount == 0)
        return QStringLiteral("--");
    return NumberPattern::Format(acqireSpeed, u"#") + QStringLiteral("ms");
}

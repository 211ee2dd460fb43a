/*
 * Gives a channel's raw byte statistics as numbers and texts, converted to its unit where it has a
 * conversion. The texts are made from the numeric getters through text(), which falls back to the
 * raw wording. Channel and figures are copied in, so later samples or settings need a new object.
 */
#include "ScopeStatistics.h"

#include <cmath>
#include <limits>

namespace {

constexpr double cNone = std::numeric_limits<double>::quiet_NaN();

}

ScopeStatistics::ScopeStatistics(const ScopeChannel &channel, const ResultStatistics &raw) : mChannel(channel), mRaw(raw) {}

double ScopeStatistics::Average() const
{
    return IsConverted() ? mChannel.Converted(mRaw.mAverage) : mRaw.mAverage;
}

double ScopeStatistics::StandardError() const
{
    // A deviation is a width and not a point on the scale, hence its own conversion.
    return IsConverted() ? mChannel.ConvertedSpread(mRaw.mStandardDeviation) : mRaw.mStandardDeviation;
}

double ScopeStatistics::Min() const
{
    if (mRaw.mCount == 0)
        return cNone;
    // Both ends are converted together: under a falling conversion the smallest byte gives the
    // largest value.
    return IsConverted() ? mChannel.ConvertedRange(mRaw.mMin, mRaw.mMax).first : double(mRaw.mMin);
}

double ScopeStatistics::Max() const
{
    if (mRaw.mCount == 0)
        return cNone;
    return IsConverted() ? mChannel.ConvertedRange(mRaw.mMin, mRaw.mMax).second : double(mRaw.mMax);
}

double ScopeStatistics::Sum() const
{
    // The count is needed because an offset enters a sum once per sample: 1 over five samples adds
    // 5.
    return IsConverted() ? mChannel.ConvertedSum(double(mRaw.mSum), mRaw.mCount) : double(mRaw.mSum);
}

QString ScopeStatistics::text(double value, const QString &rawText, const QString &sign) const
{
    if (!IsConverted() || !std::isfinite(value))
        return rawText;
    return sign + mChannel.UnitText(value);
}

QString ScopeStatistics::AverageText() const
{
    return text(Average(), mRaw.AverageText());
}

QString ScopeStatistics::StandardErrorText() const
{
    return text(StandardError(), mRaw.StdDivText(), QStringLiteral("±"));
}

QString ScopeStatistics::MinText() const
{
    return text(Min(), mRaw.MinText());
}

QString ScopeStatistics::MaxText() const
{
    return text(Max(), mRaw.MaxText());
}

QString ScopeStatistics::CountText() const
{
    return mRaw.CountText();
}

QString ScopeStatistics::SumText() const
{
    // The sum of no samples reads as the raw one does.
    return text(mRaw.mCount > 0 ? Sum() : cNone, mRaw.SumText());
}

ExcelWritterExtension::StatisticsColumn ScopeStatistics::Column() const
{
    // The figures are told apart by position, so their order matters.
    return {IsConverted() ? mChannel.ConvertedHeading() : mChannel.mName,
            {Average(), StandardError(), Min(), Max(), double(Count()), Sum()}};
}

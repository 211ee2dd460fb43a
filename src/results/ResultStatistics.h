#pragma once

#include <QString>
#include <QtGlobal>

#include <limits>

class ADINDataArray;

// The summary of a run: count, sum, minimum, maximum, mean and the standard error of the mean.
// Quantities that do not exist for so few samples (the mean, minimum and maximum of none, the
// standard error of fewer than two) are NaN or absent and read "--".
class ResultStatistics
{
public:
    static ResultStatistics Compute(const ADINDataArray &data);
    // Of the first count samples only (all of them when there are fewer).
    static ResultStatistics Compute(const ADINDataArray &data, qint64 count);

    QString AverageText() const;
    QString StdDivText() const;
    QString MinText() const;
    QString MaxText() const;
    QString CountText() const;
    QString SumText() const;
    // Average time per sample of the run, in ms.
    QString IntervalText(double acqireSpeed) const;

    qint64 mCount = 0;
    // 64 bits: 255 × n leaves 32 bits after some 16.8 million samples.
    quint64 mSum = 0;
    int mMin = -1;   // -1: no samples
    int mMax = -1;
    double mAverage = std::numeric_limits<double>::quiet_NaN();
    // The standard error of the mean, as the caption "標準誤差:" says.
    double mStandardDeviation = std::numeric_limits<double>::quiet_NaN();
};

#pragma once

#include "ScopeChannel.h"
#include "results/ExcelWritterExtension.h"
#include "results/ResultStatistics.h"

#include <QString>

// A channel's statistics as they are shown and written: with a conversion the average, standard
// error, minimum, maximum and sum are in the channel's unit (the count stays a count), without one
// they are the raw bytes' figures as the main window shows them. The scope's table, a workbook's
// "統計" sheet and the recorder's end block all take them from here.
class ScopeStatistics
{
public:
    ScopeStatistics(const ScopeChannel &channel, const ResultStatistics &raw);

    const ScopeChannel &Channel() const { return mChannel; }
    bool IsConverted() const { return mChannel.HasConversion(); }
    const ResultStatistics &Raw() const { return mRaw; }
    // NaN where the figure does not exist for so few samples.
    double Average() const;
    double StandardError() const;
    double Min() const;
    double Max() const;
    double Sum() const;
    qint64 Count() const { return mRaw.mCount; }

    // "2.48616 V", "±0.0392 V"; without a conversion "126.8", "±2.0", "--" for none.
    QString AverageText() const;
    QString StandardErrorText() const;
    QString MinText() const;
    QString MaxText() const;
    QString CountText() const;
    QString SumText() const;

    // The channel's column of a workbook's "統計" sheet: under the heading of its values in the file
    // ("<name> [<unit>]" for a converted channel, its name otherwise), the figures as numbers.
    ExcelWritterExtension::StatisticsColumn Column() const;

private:
    // A converted figure with the unit, or the raw figure's text where there is no conversion or no
    // such figure.
    QString text(double value, const QString &rawText, const QString &sign = {}) const;

    ScopeChannel mChannel;
    ResultStatistics mRaw;
};

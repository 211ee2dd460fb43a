#pragma once

#include "acquisition/AcquisitionTarget.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One trace of the scope as the window, the profiles, the files and the recorder all keep it:
// what is asked for, how it is called and drawn, and how its raw byte is shown. The raw byte is
// what is kept; value = raw × mScale + mOffset is what is shown. Every rule about a setup (its
// ranges, its limits, its conversion) is here.
struct ScopeChannel
{
    static constexpr int cMaxChannels = 16;

    // The rules a setup keeps; each reader words a broken one its own way.
    enum Fault { cNoFault, cBadScale, cBadOffset, cBadColor, cRangeOutOfOrder, cLimitsOutOfOrder };

    // A channel of target with the default name (the target's text) and the index's colour.
    static ScopeChannel OfTarget(const AcquisitionTarget &target, int index);
    // Distinct colours for the first channels, repeated after those.
    static QString DefaultColor(int index);
    // The targets of the channels, in order, as the engine asks for them.
    static QList<AcquisitionTarget> Targets(const QList<ScopeChannel> &channels);

    // The first rule the setup breaks: a scale or offset that is no number, a colour not
    // "#rrggbb", a Y range or limits whose low end is not below the high one.
    Fault Check() const;

    // Anything else than the raw byte as it is.
    bool HasConversion() const { return mScale != 1.0 || mOffset != 0.0 || !mUnit.isEmpty(); }
    // The files give the channel a column of its shown values under "<name> [<unit>]": for a
    // conversion, and for a name of its own, which they keep nowhere else.
    bool HasShownColumn() const { return HasConversion() || mName != mTarget.mName; }
    double Converted(double raw) const { return raw * mScale + mOffset; }
    // The converted values of two raw ones, low end first (a negative scale turns them round).
    std::pair<double, double> ConvertedRange(double rawLow, double rawHigh) const;
    // A spread of raw values (a standard error) in the converted unit: the offset adds nothing.
    double ConvertedSpread(double rawSpread) const;
    // The sum of count converted values whose raw sum is rawSum: each one's offset counts once.
    double ConvertedSum(double rawSum, qint64 count) const;
    // The converted column's heading: "<name> [<unit>]".
    QString ConvertedHeading() const;
    // A converted value as the live line, the legend and the files write it.
    static QString NumberText(double value);
    // A number as the window shows it: six significant digits.
    static QString ShortText(double value);
    // A converted number as the window shows it, with the unit: "2.51 V".
    QString UnitText(double value) const;
    // The value with its unit: "2.51 V", or "128" without a conversion.
    QString ValueText(double raw) const;
    // A number in the converted unit with the unit, as a limit is written in a note: "4.50 V" (at
    // least two decimals with a conversion), "200" without one.
    QString LimitText(double value) const;
    // The channel list's cells: "×0.0196 V", "×0.5 −64 deg", "+10 V" (empty without a conversion), "0 〜 5" or "自動",
    // "0.5 〜 4.5" (empty without limits).
    QString ConversionText() const;
    QString RangeText() const;
    QString LimitsText() const;

    bool HasLimits() const { return mLow || mHigh; }
    // Where the raw byte lies against the limits: -1 below mLow, +1 above mHigh, 0 inside (a value
    // exactly at a limit is inside).
    int LimitSide(double raw) const;

    bool operator==(const ScopeChannel &) const = default;

    AcquisitionTarget mTarget;
    QString mName;
    // "#rrggbb", lower case.
    QString mColor;
    bool mShown = true;
    double mScale = 1.0;
    double mOffset = 0.0;
    QString mUnit;
    // A fixed range of the Y axis in the converted unit; an absent end is automatic.
    std::optional<double> mMin;
    std::optional<double> mMax;
    // The safe range in the converted unit; an absent end is no limit.
    std::optional<double> mLow;
    std::optional<double> mHigh;
    // What a profile written by a later version says of the channel beyond this version's keys,
    // kept as it was so that saving the setup again loses nothing.
    QJsonObject mOther;
};

#pragma once

#include "acquisition/AcquisitionTarget.h"
#include "ScopeProfile.h"

#include <QList>
#include <QString>

#include <optional>

// One trace of the scope: what is asked for, how it is called and drawn, and how its raw byte is
// shown. The raw byte is what is kept; value = raw × mScale + mOffset is what is shown.
struct ScopeChannel
{
    static constexpr int cMaxChannels = 16;

    // A channel of target with the default name (the target's text) and the index's colour.
    static ScopeChannel OfTarget(const AcquisitionTarget &target, int index);
    // Distinct colours for the first channels, repeated after those.
    static QString DefaultColor(int index);
    // The targets of the channels, in order, as the engine asks for them.
    static QList<AcquisitionTarget> Targets(const QList<ScopeChannel> &channels);

    // The profile's channels; on failure the reason (an unknown target), and channels unchanged.
    static QString FromProfile(const ScopeProfile &profile, QList<ScopeChannel> &channels);
    static ScopeProfile ToProfile(const QList<ScopeChannel> &channels, double intervalMs);

    // Anything else than the raw byte as it is.
    bool HasConversion() const { return mScale != 1.0 || mOffset != 0.0 || !mUnit.isEmpty(); }
    double Converted(double raw) const { return raw * mScale + mOffset; }
    // The converted column's heading: "<name> [<unit>]".
    QString ConvertedHeading() const;
    // A converted value as the live line, the legend and the files write it.
    static QString NumberText(double value);
    // A number as the window shows it: six significant digits.
    static QString ShortText(double value);
    // The value with its unit: "2.51 V", or "128" without a conversion.
    QString ValueText(double raw) const;
    // A number in the converted unit with the unit, as a limit is written in a note: "4.50 V" (at
    // least two decimals with a conversion), "200" without one.
    QString LimitText(double value) const;

    bool HasLimits() const { return mLow || mHigh; }
    // Where the raw byte lies against the limits: -1 below mLow, +1 above mHigh, 0 inside (a value
    // exactly at a limit is inside).
    int LimitSide(double raw) const;

    AcquisitionTarget mTarget;
    QString mName;
    // "#rrggbb".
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
};

/*
 * Gives a channel its defaults, checks its setup, and turns raw bytes into converted numbers and
 * their texts. Limits and Y ranges are held in converted units, so a raw byte is converted before
 * it is compared with them. Check only names the first fault and mends nothing; the other methods
 * calculate with whatever the fields hold.
 */
#include "ScopeChannel.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Told apart on a white plot and by most colour-blind eyes (the first eight), then darker ones.
constexpr std::array<const char *, 16> cPalette = {
    "#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00", "#56b4e9", "#000000", "#f0e442",
    "#882255", "#117733", "#332288", "#999933", "#aa4499", "#44aa99", "#661100", "#6699cc",
};

}

ScopeChannel ScopeChannel::OfTarget(const AcquisitionTarget &target, int index)
{
    ScopeChannel channel;
    channel.mTarget = target;
    // While the name equals the target's and there is no conversion, HasShownColumn stays false.
    channel.mName = target.mName;
    channel.mColor = DefaultColor(index);
    return channel;
}

QString ScopeChannel::DefaultColor(int index)
{
    // A negative index takes the first colour, and index 16 starts the palette again.
    return QString::fromLatin1(cPalette[size_t(index < 0 ? 0 : index) % cPalette.size()]);
}

QList<AcquisitionTarget> ScopeChannel::Targets(const QList<ScopeChannel> &channels)
{
    QList<AcquisitionTarget> targets;
    for (const ScopeChannel &channel : channels)
        targets.append(channel.mTarget);
    return targets;
}

ScopeChannel::Fault ScopeChannel::Check() const
{
    static const QRegularExpression cColor(QStringLiteral("^#[0-9a-f]{6}$"));
    if (!std::isfinite(mScale))
        return cBadScale;
    if (!std::isfinite(mOffset))
        return cBadOffset;
    if (!cColor.match(mColor).hasMatch())
        return cBadColor;
    // Equal ends fail too, and so does NaN at either end; a single fixed end passes.
    if (mMin && mMax && !(*mMin < *mMax))
        return cRangeOutOfOrder;
    if (mLow && mHigh && !(*mLow < *mHigh))
        return cLimitsOutOfOrder;
    return cNoFault;
}

std::pair<double, double> ScopeChannel::ConvertedRange(double rawLow, double rawHigh) const
{
    const double low = Converted(rawLow);
    const double high = Converted(rawHigh);
    // With a scale of -0.5 and an offset of 10, raw 0 to 20 converts to 10 and 0, returned as 0 to
    // 10.
    return {std::min(low, high), std::max(low, high)};
}

double ScopeChannel::ConvertedSpread(double rawSpread) const
{
    // The absolute value keeps a spread positive under a negative scale.
    return std::fabs(rawSpread * mScale);
}

double ScopeChannel::ConvertedSum(double rawSum, qint64 count) const
{
    // Raw values summing to 30 over 3 samples, with scale 2 and offset 1, give 60 + 3 = 63.
    return rawSum * mScale + double(count) * mOffset;
}

QString ScopeChannel::ConvertedHeading() const
{
    return mName + QStringLiteral(" [") + mUnit + u']';
}

QString ScopeChannel::NumberText(double value)
{
    // Ten significant digits: 128 × 0.0196 reads 2.5088, not the binary fraction's tail.
    return QString::number(value, 'g', 10);
}

QString ScopeChannel::ShortText(double value)
{
    return QString::number(value, 'g', 6);
}

QString ScopeChannel::UnitText(double value) const
{
    const QString number = ShortText(value);
    return mUnit.isEmpty() ? number : number + u' ' + mUnit;
}

QString ScopeChannel::ValueText(double raw) const
{
    return HasConversion() ? UnitText(Converted(raw)) : QString::number(raw);
}

QString ScopeChannel::LimitText(double value) const
{
    QString number = NumberText(value);
    if (HasConversion()) {
        // Pads short numbers only: "4.5" has one decimal and becomes "4.50", while 2.5088 keeps
        // its four. Exponent forms stay as they are, since fixed notation with two decimals would
        // turn 1e-05 into 0.00.
        const qsizetype point = number.indexOf(u'.');
        if (!number.contains(u'e') && (point < 0 || number.size() - point - 1 < 2))
            number = QString::number(value, 'f', 2);
    }
    return mUnit.isEmpty() ? number : number + u' ' + mUnit;
}

int ScopeChannel::LimitSide(double raw) const
{
    const double value = Converted(raw);
    // Strict comparisons keep a value exactly at a limit inside.
    if (mHigh && value > *mHigh)
        return 1;
    if (mLow && value < *mLow)
        return -1;
    return 0;
}

QString ScopeChannel::ConversionText() const
{
    if (!HasConversion())
        return {};
    // The factor unless it is 1 beside an offset; the offset only when there is one.
    QStringList parts;
    // A unit alone still shows its factor, as "×1 V"; scale 1 with offset 10 shows only "+10 V".
    if (mScale != 1.0 || mOffset == 0.0)
        parts << u'×' + NumberText(mScale);
    // The sign is written separately, so the number goes in without its own.
    if (mOffset != 0.0)
        parts << (mOffset < 0.0 ? u'−' : u'+') + NumberText(std::fabs(mOffset));
    if (!mUnit.isEmpty())
        parts << mUnit;
    return parts.join(u' ');
}

QString ScopeChannel::RangeText() const
{
    const QString automatic = QStringLiteral("自動");
    if (!mMin && !mMax)
        return automatic;
    // With only the low end fixed at 0 this reads "0 〜 自動".
    return (mMin ? NumberText(*mMin) : automatic) + QStringLiteral(" 〜 ") + (mMax ? NumberText(*mMax) : automatic);
}

QString ScopeChannel::LimitsText() const
{
    if (!HasLimits())
        return {};
    // An absent limit leaves its side blank, so a lone high limit of 4.5 reads " 〜 4.5".
    return (mLow ? NumberText(*mLow) : QString()) + QStringLiteral(" 〜 ") + (mHigh ? NumberText(*mHigh) : QString());
}

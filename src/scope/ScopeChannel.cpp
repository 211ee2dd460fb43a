#include "ScopeChannel.h"

#include "acquisition/AcquisitionSettings.h"

#include <array>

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
    channel.mName = target.mName;
    channel.mColor = DefaultColor(index);
    return channel;
}

QString ScopeChannel::DefaultColor(int index)
{
    return QString::fromLatin1(cPalette[size_t(index < 0 ? 0 : index) % cPalette.size()]);
}

QList<AcquisitionTarget> ScopeChannel::Targets(const QList<ScopeChannel> &channels)
{
    QList<AcquisitionTarget> targets;
    for (const ScopeChannel &channel : channels)
        targets.append(channel.mTarget);
    return targets;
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

QString ScopeChannel::ValueText(double raw) const
{
    if (!HasConversion())
        return QString::number(raw);
    const QString number = ShortText(Converted(raw));
    return mUnit.isEmpty() ? number : number + u' ' + mUnit;
}

QString ScopeChannel::LimitText(double value) const
{
    QString number = NumberText(value);
    if (HasConversion()) {
        const qsizetype point = number.indexOf(u'.');
        if (!number.contains(u'e') && (point < 0 || number.size() - point - 1 < 2))
            number = QString::number(value, 'f', 2);
    }
    return mUnit.isEmpty() ? number : number + u' ' + mUnit;
}

int ScopeChannel::LimitSide(double raw) const
{
    const double value = Converted(raw);
    if (mHigh && value > *mHigh)
        return 1;
    if (mLow && value < *mLow)
        return -1;
    return 0;
}

QString ScopeChannel::FromProfile(const ScopeProfile &profile, QList<ScopeChannel> &channels)
{
    if (!profile.IsValid())
        return profile.mError;
    QList<ScopeChannel> read;
    for (qsizetype i = 0; i < profile.mChannels.size(); ++i) {
        const ScopeProfile::Channel &c = profile.mChannels.at(i);
        AcquisitionTarget target;
        const QString address = c.mAddress.isEmpty() ? QStringLiteral("0x0530") : c.mAddress;
        if (!AcquisitionSettings::TargetOfName(c.mTarget, address, target))
            return QStringLiteral("チャンネル %1 の取得データ「%2」はありません。").arg(i + 1).arg(c.mTarget);
        ScopeChannel channel = OfTarget(target, int(i));
        if (!c.mName.isEmpty())
            channel.mName = c.mName;
        if (!c.mColor.isEmpty())
            channel.mColor = c.mColor.toLower();
        channel.mScale = c.mScale;
        channel.mOffset = c.mOffset;
        channel.mUnit = c.mUnit;
        channel.mMin = c.mMin;
        channel.mMax = c.mMax;
        channel.mLow = c.mLow;
        channel.mHigh = c.mHigh;
        channel.mShown = c.mShown;
        read.append(channel);
    }
    channels = read;
    return {};
}

ScopeProfile ScopeChannel::ToProfile(const QList<ScopeChannel> &channels, double intervalMs)
{
    ScopeProfile profile;
    profile.mIntervalMs = intervalMs;
    for (const ScopeChannel &channel : channels) {
        ScopeProfile::Channel c;
        c.mTarget = channel.mTarget.mName;
        c.mName = channel.mName;
        c.mScale = channel.mScale;
        c.mOffset = channel.mOffset;
        c.mUnit = channel.mUnit;
        c.mColor = channel.mColor;
        c.mMin = channel.mMin;
        c.mMax = channel.mMax;
        c.mLow = channel.mLow;
        c.mHigh = channel.mHigh;
        c.mShown = channel.mShown;
        profile.mChannels.append(c);
    }
    return profile;
}

#include "ExchangeWatch.h"

#include "platform/MicroClock.h"

#include <algorithm>
#include <cmath>

ExchangeWatch::ExchangeWatch(MicroClock &clock, QObject *parent) : QObject(parent), mClock(clock)
{
    mTimer.setSingleShot(true);
    connect(&mTimer, &QTimer::timeout, this, &ExchangeWatch::Check);
}

void ExchangeWatch::Started()
{
    mWatching = true;
    mLastProgress = mClock.nowMicros();
    arm();
}

void ExchangeWatch::Progress()
{
    mLastProgress = mClock.nowMicros();
    // The timer is aimed when it fires, so a byte costs no timer restart.
    if (mWatching && !mTimer.isActive())
        arm();
}

void ExchangeWatch::Ended()
{
    mWatching = false;
    mTimer.stop();
}

void ExchangeWatch::SetLimit(double micros)
{
    // Takes effect at the next start, or when the timer next looks: a byte costs no timer restart.
    mLimitMicros = micros;
}

void ExchangeWatch::Check()
{
    if (!mWatching)
        return;
    if (mClock.nowMicros() - mLastProgress < mLimitMicros) {
        arm();
        return;
    }
    mWatching = false;
    mTimer.stop();
    Q_EMIT lost();
}

void ExchangeWatch::arm()
{
    const double remaining = mLastProgress + mLimitMicros - mClock.nowMicros();
    mTimer.start(int(std::clamp(std::ceil(remaining / 1000.0), 1.0, std::max(mLimitMicros / 1000.0, 1.0))));
}

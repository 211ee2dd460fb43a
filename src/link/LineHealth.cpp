/*
 * Derives a lateness bound, ratios and display text from the counts and microsecond times the link
 * has filled in, storing none of the results.
 */
#include "LineHealth.h"

#include <algorithm>
#include <cmath>

double LineHealth::LateAnswerMicros(qint32 baudRate)
{
    // The floor of 1 keeps a zero or negative rate from dividing by zero; 9600 baud gives 2083 +
    // 8000 = 10083 µs.
    return 20.0 * 1e6 / double(std::max(baudRate, 1)) + cLateMarginMicros;
}

double LineHealth::LostShare() const
{
    // Not mExchanges, which also counts exchanges still running or cut short by a stop.
    const qint64 finished = mCompleted + mLost;
    return finished > 0 ? double(mLost) / double(finished) : 0.0;
}

double LineHealth::ExchangesPerSecond() const
{
    return mOpenMicros > 0.0 ? double(mCompleted) / (mOpenMicros / 1e6) : 0.0;
}

QList<QPair<QString, QString>> LineHealth::Figures() const
{
    const QString lateBound = QString::number(mLateBoundMicros / 1000.0, 'f', 0);
    // The lone % survives arg(), which replaces only % followed by a digit.
    return {
        {QStringLiteral("完了した交信"), QStringLiteral("%1 交信/s").arg(ExchangesPerSecond(), 0, 'f', 1)},
        {QStringLiteral("応答のない交信"), QStringLiteral("%1 % (%2 / %3 交信)")
                                               .arg(LostShare() * 100.0, 0, 'f', 2)
                                               .arg(mLost)
                                               .arg(mCompleted + mLost)},
        {QStringLiteral("遅れた応答"),
         QStringLiteral("%1 / %2 バイト (%3 ms 超)").arg(mLateAnswers).arg(mTimedAnswers).arg(lateBound)},
        {QStringLiteral("最も遅い応答"), QStringLiteral("%1 ms").arg(mSlowestAnswerMicros / 1000.0, 0, 'f', 1)},
        {QStringLiteral("最長の途切れ"), QStringLiteral("%1 s").arg(mLongestGapMicros / 1e6, 0, 'f', 2)},
    };
}

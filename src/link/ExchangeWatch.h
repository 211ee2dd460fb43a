#pragma once

#include <QObject>
#include <QTimer>

class MicroClock;

// Decides when the exchange in progress is lost: no byte has gone out or come in for the limit
// (learnt from the line by whoever sets it). It says so once per exchange; whoever waits for the
// answer decides what follows.
class ExchangeWatch : public QObject
{
    Q_OBJECT

public:
    explicit ExchangeWatch(MicroClock &clock, QObject *parent = nullptr);

    // An exchange has started: it is watched from now.
    void Started();
    // A byte went out or came in.
    void Progress();
    // The exchange completed or was given up: nothing is watched any more.
    void Ended();

    // How long without progress counts as lost, µs; takes effect at the next start or look.
    void SetLimit(double micros);
    double Limit() const { return mLimitMicros; }
    bool IsWatching() const { return mWatching; }
    // Clock reading of the last start or progress, µs.
    double LastProgress() const { return mLastProgress; }
    // Looks at the clock now; the timer calls it, and so can a test whose clock moves by hand.
    void Check();

Q_SIGNALS:
    void lost();

private:
    void arm();

    MicroClock &mClock;
    QTimer mTimer;
    bool mWatching = false;
    double mLastProgress = 0.0;
    // Far beyond the few milliseconds an exchange takes at 9600 baud until the line is known.
    double mLimitMicros = 1000.0 * 1000.0;
};

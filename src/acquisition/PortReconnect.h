#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class AcquisitionEngine;

// Rides a run through a port that goes away (a cable knocked out, a USB adapter pulled): the
// engine pauses the run (mRideThroughPortLoss), and every cPeriodMs this looks for the port by the
// same path and opens it, without a word to the person while it is not there; once it is open,
// the same run goes on. The recorder and the scope both ride through with it.
class PortReconnect : public QObject
{
    Q_OBJECT

public:
    static constexpr int cPeriodMs = 250;
    // Makes the port the run follows the chosen one and says whether it is there now.
    using LookUp = std::function<bool()>;

    explicit PortReconnect(AcquisitionEngine &engine, QObject *parent = nullptr);

    // By default the chosen port is looked for by its name: listed by the port service, or a
    // device file of that path.
    void SetLookUp(LookUp lookUp);
    // Seconds without the port after which the run is stopped; below 0, it waits until stopped.
    void SetTimeoutSeconds(double seconds) { mTimeoutSeconds = seconds; }

    // In the engine's current (or last) run: how often the port went away, and for how long in
    // all, µs, the present absence included.
    int AwayCount() const { return mAwayCount; }
    double AwayMicros() const;

    // Looks for the port now; the timer calls it.
    void TryOpen();

Q_SIGNALS:
    // The port went away; the run waits for it.
    void away();
    // The port is open again and the run goes on; awayMicros is how long it was away.
    void back(double awayMicros);
    // The port stayed away past the timeout; the run is being stopped.
    void gaveUp();

private:
    void portAway();
    void runStarted();
    void runStopped();

    AcquisitionEngine &mEngine;
    LookUp mLookUp;
    QTimer mTimer;
    double mTimeoutSeconds = -1.0;
    QElapsedTimer mAwayFor;
    int mAwayCount = 0;
    double mAwayMicros = 0.0;
    bool mWaiting = false;
};

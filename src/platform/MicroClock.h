#pragma once

#include <QElapsedTimer>

// A monotonic clock read in microseconds. Only differences of readings mean anything.
class MicroClock
{
public:
    virtual ~MicroClock() = default;
    virtual double nowMicros() const = 0;
};

class ElapsedMicroClock final : public MicroClock
{
public:
    ElapsedMicroClock() { mTimer.start(); }
    double nowMicros() const override { return double(mTimer.nsecsElapsed()) / 1000.0; }

private:
    QElapsedTimer mTimer;
};

namespace Platform {
// The program's clock; tests may install their own (the caller keeps ownership).
MicroClock &microClock();
void setMicroClock(MicroClock *clock);
}

#pragma once

#include "platform/MicroClock.h"

// A clock the test moves by hand. Installed as the program's clock for as long as it lives, so
// that the link's arrival stamps and the engine's schedule read the same time.
class ManualClock final : public MicroClock
{
public:
    ManualClock() { Platform::setMicroClock(this); }
    ~ManualClock() override { Platform::setMicroClock(nullptr); }
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    double nowMicros() const override { return mNow; }
    void advanceMs(double ms) { mNow += ms * 1000.0; }

    double mNow = 1000.0;
};

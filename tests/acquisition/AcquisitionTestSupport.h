#pragma once

#include "TestEnvironment.h"

#include "platform/MicroClock.h"

// A clock the test moves by hand.
class ManualClock final : public MicroClock
{
public:
    double nowMicros() const override { return mNow; }
    void advanceMs(double ms) { mNow += ms * 1000.0; }

    double mNow = 1000.0;
};

class AcquisitionTestEnvironment final : public TestEnvironment
{
public:
    AcquisitionTestEnvironment() : TestEnvironment(QStringLiteral("MarnookAcquisitionTest")) {}
};

/*
 * Gives the acquisition tests a TestEnvironment under a fixed name of their own.
 */
#pragma once

#include "TestEnvironment.h"

#include "ManualClock.h"

class AcquisitionTestEnvironment final : public TestEnvironment
{
public:
    AcquisitionTestEnvironment() : TestEnvironment(QStringLiteral("MarnookAcquisitionTest")) {}
};

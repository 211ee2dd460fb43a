#include "AcquisitionEngine.h"

#include "platform/MicroClock.h"

AcquisitionEngine::AcquisitionEngine(MicroClock &clock, QObject *parent) : QObject(parent), mClock(clock)
{
}

/*
 * Hands out the installed clock, or a steady one started at first use when none is.
 */
#include "MicroClock.h"

namespace {
MicroClock *gInstalledClock = nullptr;
}

namespace Platform {

MicroClock &microClock()
{
    if (gInstalledClock)
        return *gInstalledClock;
    static ElapsedMicroClock systemClock;
    return systemClock;
}

void setMicroClock(MicroClock *clock)
{
    gInstalledClock = clock;
}

}

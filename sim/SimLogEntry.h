#pragma once

#include <QtGlobal>

// One byte on the simulated line, stamped with the board's clock.
struct SimLogEntry
{
    double mMicros;
    bool mFromHost;
    quint8 mByte;
};

#pragma once

#include <QList>
#include <QtGlobal>

// One answer of a cycle, or none when its exchange was lost.
struct AcquisitionReading
{
    bool mTaken = false;
    quint8 mValue = 0;
    // Clock reading (µs) when the answer arrived.
    double mTime = 0.0;
};

// One request to every target in turn, with what each answered. Entry i belongs to target i.
struct AcquisitionCycle
{
    // Counts from 1, across a port that went away and came back.
    quint32 mNumber = 0;
    // Arrival of the cycle's first answer (µs).
    double mTime = 0.0;
    QList<AcquisitionReading> mReadings;
};

#pragma once

#include "ADINDataClass.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class MicroClock;

// The polling engine of the acquisition window, without the window: it asks the link for one
// value per interval, records the answers and stops on request or at the stop count. The window
// binds its controls to these fields and drives Timer1 ticks into it.
class AcquisitionEngine : public QObject
{
    Q_OBJECT

public:
    static constexpr quint32 cNoAutoStop = 4294967295u;

    explicit AcquisitionEngine(MicroClock &clock, QObject *parent = nullptr);

    // Settings, written by the settings panel and read at every request.
    quint32 mTotal = cNoAutoStop;
    double mInterval = 500.0 * 1000.0;   // µs
    QByteArray mCmd;
    bool mControllerData = true;
    qint32 mAddress = 0;
    qint32 mMaxValue = 255;

    // Run state.
    ADINDataArray mData;
    quint32 mCount = 0;
    double mNext = 0.0;                  // µs
    QString mTargetName;
    double mStartTime = 0.0;             // µs
    double mAcqireSpeed = 0.0;           // ms per sample
    bool mShowAD = true;

private:
    MicroClock &mClock;
};

/*
 * Grants the link to one holder at a time and emits changed at each grant and release.
 */
#include "LinkTurn.h"

#include "AcquisitionRun.h"

LinkTurn &LinkTurn::Instance()
{
    static LinkTurn sInstance;
    return sInstance;
}

void LinkTurn::Watch(AcquisitionRun &run)
{
    connect(&run, &AcquisitionRun::runStarted, this, [this, &run] { Take(&run); });
    connect(&run, &AcquisitionRun::runStopped, this, [this, &run] { Give(&run); });
    // The guarded pointer is already null when destroyed is emitted, so listeners that ask again
    // find the link free.
    connect(&run, &QObject::destroyed, this, [this] { Q_EMIT changed(); });
}

bool LinkTurn::Take(QObject *holder)
{
    if (!IsFreeFor(holder))
        return false;
    mHolder = holder;
    Q_EMIT changed();
    return true;
}

void LinkTurn::Give(QObject *holder)
{
    if (mHolder != holder)
        return;
    mHolder = nullptr;
    Q_EMIT changed();
}

bool LinkTurn::IsFreeFor(const QObject *who) const
{
    return !mHolder || mHolder == who;
}

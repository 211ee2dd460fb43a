#include "LinkTurn.h"

#include "AcquisitionEngine.h"

LinkTurn &LinkTurn::Instance()
{
    static LinkTurn sInstance;
    return sInstance;
}

void LinkTurn::Watch(AcquisitionEngine &engine)
{
    connect(&engine, &AcquisitionEngine::runStarted, this, [this, &engine] { Take(&engine); });
    connect(&engine, &AcquisitionEngine::runStopped, this, [this, &engine] { Give(&engine); });
    connect(&engine, &QObject::destroyed, this, [this] { Q_EMIT changed(); });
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

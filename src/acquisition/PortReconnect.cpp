/*
 * Gets a paused run its port back. The engine's portAway signal starts a timer whose ticks look
 * for the port and then open it; success stops the timer, adds up the absence and tells the engine
 * to go on. mWaiting marks an absence whose time is not yet in mAwayMicros.
 */
#include "PortReconnect.h"

#include "AcquisitionEngine.h"
#include "link/Module1.h"
#include "link/TransSepaWindow.h"
#include "platform/SerialPortService.h"
#include "settings/PreferClass.h"

#include <QFileInfo>

#include <utility>

namespace {

bool chosenPortIsThere()
{
    const PreferClass *prefs = gTw ? gTw->Prefs() : gPref;
    if (!prefs || !prefs->mPortInfo)
        return false;
    const QString name = prefs->mPortInfo->mName;
    // A device file counts even when the port service does not list it.
    if (name.startsWith(u'/') && QFileInfo::exists(name))
        return true;
    SerialPortService &ports = Platform::serialPortService();
    for (int i = 0; i < ports.portCount(); ++i)
        if (ports.portAt(i).mName == name)
            return true;
    return false;
}

}

PortReconnect::PortReconnect(AcquisitionEngine &engine, QObject *parent)
    : QObject(parent), mEngine(engine), mLookUp(chosenPortIsThere), mTimer(this)
{
    mTimer.setInterval(cPeriodMs);
    connect(&mTimer, &QTimer::timeout, this, &PortReconnect::TryOpen);
    connect(&engine, &AcquisitionEngine::runStarted, this, &PortReconnect::runStarted);
    connect(&engine, &AcquisitionEngine::portAway, this, &PortReconnect::portAway);
    connect(&engine, &AcquisitionEngine::runStopped, this, &PortReconnect::runStopped);
}

void PortReconnect::SetLookUp(LookUp lookUp)
{
    mLookUp = lookUp ? std::move(lookUp) : LookUp(chosenPortIsThere);
}

double PortReconnect::AwayMicros() const
{
    // With 2 s of earlier absences and 0.5 s of the present one this gives 2500000.
    return mAwayMicros + (mWaiting ? double(mAwayFor.nsecsElapsed()) / 1000.0 : 0.0);
}

void PortReconnect::runStarted()
{
    mTimer.stop();
    mWaiting = false;
    mAwayCount = 0;
    mAwayMicros = 0.0;
}

void PortReconnect::portAway()
{
    ++mAwayCount;
    mAwayFor.start();
    mWaiting = true;
    mTimer.start();
    Q_EMIT away();
}

void PortReconnect::runStopped()
{
    mTimer.stop();
    // Closes an absence still open at the stop, and adds it only once.
    if (std::exchange(mWaiting, false))
        mAwayMicros += double(mAwayFor.nsecsElapsed()) / 1000.0;
}

void PortReconnect::TryOpen()
{
    if (!mEngine.IsAway() || !mWaiting) {
        mTimer.stop();
        return;
    }
    // A timeout of 1.5 gives up on the first tick at or after 1500 ms; 0 gives up on the first
    // tick.
    if (mTimeoutSeconds >= 0.0 && mAwayFor.elapsed() >= qint64(mTimeoutSeconds * 1000.0)) {
        mTimer.stop();
        Q_EMIT gaveUp();
        // mWaiting is still true here, so runStopped can add this last absence.
        mEngine.AcquisitionStop();
        return;
    }
    // The device may come back under another system name (a USB adapter as ttyUSB1): the path is
    // looked up afresh.
    if (!gTw || !mLookUp())
        return;
    gTw->mMcpOpen = gTw->RbPortReopen();
    if (!gTw->mMcpOpen)
        return;
    mTimer.stop();
    // Cleared before the sum grows, or AwayMicros would count this absence twice.
    mWaiting = false;
    const double away = double(mAwayFor.nsecsElapsed()) / 1000.0;
    mAwayMicros += away;
    Q_EMIT back(away);
    mEngine.PortBack();
}

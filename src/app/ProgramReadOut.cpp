#include "ProgramReadOut.h"

#include "acquisition/AcquisitionEngine.h"
#include "link/TransSepaWindow.h"
#include "platform/MicroClock.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReadOut, "marnook.readout")

namespace {

constexpr int cWatchPeriodMs = 50;

}

ProgramReadOut::ProgramReadOut(TransSepaWindow &link, QObject *parent) : QObject(parent), mLink(link)
{
    mWatch.setInterval(cWatchPeriodMs);
    connect(&mWatch, &QTimer::timeout, this, &ProgramReadOut::watchExchange);
    connect(&mLink, &TransSepaWindow::programRead, this, &ProgramReadOut::programRead);
}

ProgramReadOut::~ProgramReadOut()
{
    mWatch.stop();
}

ProgramReadOut::Start ProgramReadOut::Begin()
{
    if (mActive)
        return cCancelled;
    // The size and the code are read on one opening of the port, which the job closes at its end.
    mLink.mAllowClose = false;
    mLink.MyCmd_GET_PROGRAM_CODE();
    if (!mLink.DirectCommandTimer.isActive())
        return cCancelled;
    if (!mLink.mMcpOpen) {
        mLink.DirectCommandTimer.stop();
        return cPortFailed;
    }
    mActive = true;
    mProgressMark = {-1, -1, -1, -1};
    mLastProgress = Platform::microClock().nowMicros();
    mWatch.start();
    Q_EMIT progressed();
    return cStarted;
}

void ProgramReadOut::Abort()
{
    if (!mActive)
        return;
    end();
    mLink.DirectCommandTimer.stop();
    mLink.RbPortClose(false);
}

QString ProgramReadOut::Text() const
{
    return mLink.mMsgST;
}

int ProgramReadOut::Value() const
{
    return mLink.mPrgPBValue;
}

int ProgramReadOut::Maximum() const
{
    return mLink.mPrgPBMaximum;
}

void ProgramReadOut::programRead(const QByteArray &program)
{
    if (!mActive)
        return;
    end();
    Q_EMIT finished(program);
}

// The one place that decides that the board has fallen silent. Until the link tells of a lost
// exchange itself, the read-out watches the link's progress: no new answer, step or job step for
// the lost-exchange time ends it.
void ProgramReadOut::watchExchange()
{
    if (!mActive)
        return;
    const Mark mark = {mLink.mReadData.size(), mLink.mDirStep, mLink.mMcpStep, mLink.mPrgPBValue};
    const double now = Platform::microClock().nowMicros();
    if (mark != mProgressMark) {
        mProgressMark = mark;
        mLastProgress = now;
        Q_EMIT progressed();
        return;
    }
    if (now - mLastProgress < AcquisitionEngine::cLostExchangeMicros)
        return;
    qCInfo(lcReadOut) << "read-out given up: no answer for" << (now - mLastProgress) / 1000.0 << "ms";
    Abort();
    Q_EMIT boardSilent();
}

void ProgramReadOut::end()
{
    mActive = false;
    mWatch.stop();
}

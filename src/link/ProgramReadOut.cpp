#include "ProgramReadOut.h"

#include "TransSepaWindow.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReadOut, "marnook.readout")

namespace {

// How often the live line follows the link's progress: often enough to look smooth.
constexpr int cProgressPeriodMs = 50;
// How often in a row the read-out asks again after a lost exchange with no byte read between
// them; the next loss counts the board as silent. One lost answer on a radio line or a busy
// computer must not cost the whole read-out.
constexpr int cRetriesWithoutProgress = 3;

}

ProgramReadOut::ProgramReadOut(TransSepaWindow &link, QObject *parent) : QObject(parent), mLink(link)
{
    mProgressTimer.setInterval(cProgressPeriodMs);
    connect(&mProgressTimer, &QTimer::timeout, this, &ProgramReadOut::showProgress);
    connect(&mLink, &TransSepaWindow::programRead, this, &ProgramReadOut::programRead);
    connect(&mLink, &TransSepaWindow::exchangeLost, this, &ProgramReadOut::exchangeLost);
    connect(&mLink, &TransSepaWindow::portLost, this, [this] { fail(cPortLost); });
    connect(&mLink, &TransSepaWindow::programUnexpectedBytes, this, [this] { fail(cUnexpectedBytes); });
    connect(&mLink, &TransSepaWindow::boardOutOfStep, this, [this] { fail(cOutOfStep); });
}

QString ProgramReadOut::FailureText(Failure failure)
{
    switch (failure) {
    case cNoAnswer:
        return QStringLiteral("コントローラーが応答しません。");
    case cStoppedAnswering:
        return QStringLiteral("プログラムの読込み中にコントローラーが応答しなくなりました。");
    case cPortLost:
        return QStringLiteral("プログラムの読込み中に接続が切れました。");
    case cUnexpectedBytes:
        return QStringLiteral("コントローラーから求めていないデータが届いたため、読込んだプログラムは信頼できません。");
    case cOutOfStep:
        return QStringLiteral("コントローラーとの通信が乱れました。コントローラーをリセットして下さい。");
    }
    return {};
}

ProgramReadOut::~ProgramReadOut()
{
    mProgressTimer.stop();
}

ProgramReadOut::Start ProgramReadOut::Begin()
{
    if (mActive || !TransSepaWindow::AskToReadProgram())
        return cCancelled;
    return StartReading();
}

ProgramReadOut::Start ProgramReadOut::StartReading()
{
    if (mActive)
        return cCancelled;
    // The size and the code are read on one opening of the port, which the job closes at its end.
    mLink.mAllowClose = false;
    mLink.BeginProgramCode();
    if (!mLink.DirectCommandTimer.isActive())
        return cCancelled;
    if (!mLink.mMcpOpen) {
        mLink.DirectCommandTimer.stop();
        return cPortFailed;
    }
    mActive = true;
    mShown = {};
    mLostInARow = 0;
    mReadAtLoss = 0;
    mProgressTimer.start();
    showProgress();
    return cStarted;
}

void ProgramReadOut::Abort()
{
    if (!mActive)
        return;
    end();
    mLink.DropProgramCode();
    mLink.RbPortClose(false);
}

QString ProgramReadOut::Text() const
{
    return mLink.mMsgST;
}

int ProgramReadOut::Value() const
{
    return mLink.ProgramBytesRead();
}

int ProgramReadOut::Maximum() const
{
    return mLink.mDirStep == TransSepaWindow::cReadSize ? 0 : mLink.mProgramSize;
}

void ProgramReadOut::programRead(const QByteArray &program)
{
    if (!mActive)
        return;
    end();
    Q_EMIT finished(program);
}

void ProgramReadOut::exchangeLost()
{
    if (!mActive)
        return;
    const bool readingCode = mLink.mDirStep == TransSepaWindow::cReadCode;
    if (mLink.ExchangeStrays() > 0) {
        fail(cUnexpectedBytes);
        return;
    }
    const int read = Value();
    if (read > mReadAtLoss)
        mLostInARow = 0;
    mReadAtLoss = read;
    if (++mLostInARow > cRetriesWithoutProgress) {
        fail(readingCode ? cStoppedAnswering : cNoAnswer);
        return;
    }
    qCInfo(lcReadOut) << "exchange lost after" << read << "bytes; asking again for the rest";
    // Queued: a board found out of step by this loss is told first and ends the read-out; else
    // the link brings the board back in step before the next command.
    QMetaObject::invokeMethod(
        this,
        [this, readingCode] {
            if (mActive && !mLink.ResumeProgramCode())
                fail(readingCode ? cStoppedAnswering : cNoAnswer);
        },
        Qt::QueuedConnection);
}

void ProgramReadOut::fail(Failure failure)
{
    if (!mActive)
        return;
    qCInfo(lcReadOut).noquote() << "read-out given up:" << FailureText(failure);
    // Nothing of a failed read-out is kept; the link is left idle.
    Abort();
    Q_EMIT failed(failure);
}

void ProgramReadOut::showProgress()
{
    const Shown shown{Text(), Value(), Maximum()};
    if (!mActive || shown == mShown)
        return;
    mShown = shown;
    Q_EMIT progressed(Text(), Value(), Maximum());
}

void ProgramReadOut::end()
{
    mActive = false;
    mProgressTimer.stop();
}

#include "TransSepaWindow.h"

#include "Module1.h"
#include "TransSepaWindowParts.h"
#include "platform/MicroClock.h"
#include "platform/SerialPort.h"
#include "settings/PreferClass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace LinkParts;

void TransSepaWindow::RbCmdSend(const QByteArray &command, const QByteArray &data, qint32 address)
{
    // Reset before any refusal: a caller polling mMcpFinish must not take the previous result
    // for this command's.
    ResetExchange();
    const bool memory = IsMemoryCommand(command);
    if (command == cCmdStatus && data.isEmpty()) {
        // Nothing sent, nothing owed: only a stray byte could ever complete it.
        qCWarning(lcLink) << "status command of no bytes refused";
        return;
    }
    if (memory) {
        // Without a byte to move the end address lies before the first and the transfer never ends.
        if (data.isEmpty()) {
            qCWarning(lcLink) << "memory transfer of no bytes refused";
            return;
        }
        if (data.size() > std::numeric_limits<qint32>::max() / 4
            || qint64(address) + data.size() - 1 > std::numeric_limits<qint32>::max()) {
            qCWarning(lcLink) << "memory transfer beyond the address range refused";
            return;
        }
    }

    InitPrg(true);
    if (!Prefs() || !Prefs()->mPortInfo)
        Module1::Prompts().showPortSettings();
    if (!mMcpOpen)
        mMcpOpen = RbPortOpen();
    if (!mMcpOpen) {
        InitPrg(false);
        return;
    }
    if (BoardNeedsReset()) {
        // Any byte could finish what the board holds as a servo, write or program command.
        qCWarning(lcLink) << "command" << logName(command) << "not sent: the board must be reset first";
        InitPrg(false);
        OutOfStep(QStringLiteral("a command was refused"));
        return;
    }

    mFoceCloseVisible = true;
    EnableControllerButtons(false);
    // Answers still owed to an exchange that was given up could be taken for this one's: they
    // are waited for first, and a board that may hold part of a read is brought back in step.
    // A resync under way, its answers in or not, ends before this command goes out. Late answers
    // that may still come are told apart only by a read's echoes; any other command waits for
    // the long quiet.
    const bool lateShown = mBoardEchoes && ShowsLateAnswers(command, data, address);
    if (mLineResync.Running() || mBoard.Needed() == BoardCommandTracker::Need::Resync || mUnanswered > 0
        || (mLateOwed > 0 && !lateShown)) {
        mLineResync.Wait({command, data, address}, lateShown);
        if (!mLineResync.Running())
            StartResync(mBoard.Needed() == BoardCommandTracker::Need::Resync);
        return;
    }
    StartCommand(command, data, address);
}

void TransSepaWindow::sendNextStatusByte()
{
    const QByteArray next = mWriteData.left(1);
    mWriteData.remove(0, 1);
    SerialBackUpTimer.start();
    // The payload's last byte asks for the value.
    if (mWriteData.isEmpty())
        sendValueRequest(next);
    else
        send(next);
}

bool TransSepaWindow::IsMemoryCommand(const QByteArray &command) const
{
    return command == cSRAM_READ || command == cSRAM_WRITE || command == cINTROM_READ || command == cINTROM_WRITE
        || command == cEXTROM_READ || command == cEXTROM_WRITE;
}

void TransSepaWindow::StartCommand(const QByteArray &command, const QByteArray &data, qint32 address)
{
    const bool memory = IsMemoryCommand(command);
    mMcpCmd = command;
    mLive = true;
    mStrays = 0;
    ++mHealth.mExchanges;
    mExchangeWatch.SetLimit(LostMicros());
    mExchangeWatch.Started();

    if (command == cCmdInformation) {
        SetMsg(QStringLiteral("コントローラー情報取得中...") + QString::number(mMySerial->baudRate())
               + QStringLiteral(" baud"));
        mPrgPBMaximum = 78;
        mMcpEcho = byteOf(0xF0);
        send(mMcpEcho);
    } else if (isOneByteCommand(command)) {
        const int code = command == cCmdBreak ? 0xF3 : command == cCmdStop ? 0xFA : command == cCmdRun ? 0xFB : 0xFC;
        mMcpEcho = byteOf(code);
        send(mMcpEcho);
    } else if (command == cCmdTransmition || command == cCmdDelete) {
        mWriteData = data;
        SetLog(command);
        SetLog(QByteArray(), byteOf(0xEC));
        mDataSize = qint32(data.size());
        mPrgPBMaximum = (mDataSize + 127) / 128 + 3;
        mMcpEcho = byteOf(0xEC);
        send(mMcpEcho);
    } else if (command == cCmdStatus) {
        mPrgPBMaximum = std::max(qint32(data.size()) - 2, 0);
        mWriteData = data;
        sendNextStatusByte();
    } else if (memory) {
        mWriteData = data;
        mMcpAddr = address;
        // In 64 bits: at the top address the sum passes the int range before the - 1 brings it back.
        mDataSize = qint32(qint64(address) + data.size() - 1);
        mPrgPBMaximum = 4 * qint32(data.size());
        send(command);
    } else {
        qCInfo(lcLink) << "unknown command" << command;
        mLive = false;
        mExchangeWatch.Ended();
        RbPortClose(false);
        mPrgPBVisible = false;
        mPrgST.clear();
    }
}

void TransSepaWindow::RbCmdSend(const QByteArray &command, const QByteArray &data)
{
    RbCmdSend(command, data, 0);
}

void TransSepaWindow::ResetExchange()
{
    AbandonExchange();
    mLineResync.ForgetWaiting();
    mMcpLog.clear();
    mMcpCmd.clear();
    mInfoCtrlr.clear();
    mInfoProg.clear();
    mReadData.clear();
    mWriteData.clear();
    mMcpAddr = 0;
    mMcpStep = 0;
    mMcpFinish = false;
    mModemAnswer.clear();
    mStrays = 0;
    mExchangeWatch.Ended();
}

void TransSepaWindow::AbandonExchange()
{
    mHeldBack.clear();
    if (!mLive)
        return;
    mLive = false;
    mExchangeWatch.Ended();
    SerialBackUpTimer.stop();
    mBoard.ExchangeAbandoned(!mAwaitingAnswer);
    mAwaitingAnswer = false;
    mWriteData.clear();
    // Its answers still owed are counted; one that comes late is told apart before any value.
    if (mBoard.Needed() != BoardCommandTracker::Need::Nothing)
        qCInfo(lcLink) << "exchange" << logName(mMcpCmd) << "ended early; the board may hold"
                       << mBoard.Pending().toHex(' ');
}

void TransSepaWindow::ExchangeLost()
{
    qCInfo(lcLink) << "exchange" << logName(mMcpCmd) << "lost at step" << mMcpStep;
    GiveUpExchange(QStringLiteral("an exchange that no byte can finish harmlessly was lost"));
}

void TransSepaWindow::GiveUpExchange(const QString &outOfStepWhy)
{
    ++mHealth.mLost;
    // If its answer is merely late, when it comes tells how late this line can be (see noteArrivals).
    mGivenUp = {mLastOutputMicros, mLateOwed + std::max<qint64>(mUnanswered, 0), -1.0};
    AbandonExchange();
    mMcpCmd.clear();
    Q_EMIT exchangeLost();
    if (BoardNeedsReset())
        OutOfStep(outOfStepWhy);
}

void TransSepaWindow::CompleteExchange()
{
    InitPrg(true);
    mMcpFinish = true;
    mLive = false;
    mAwaitingAnswer = false;
    mCompletedInRead = true;
    mExchangeWatch.Ended();
    mBoard.ExchangeCompleted();
    if (mStrays == 0 && mCleanExchanges < cTrustAfterExchanges)
        ++mCleanExchanges;
    ++mHealth.mCompleted;
    if (mGapFrom >= 0.0)
        mHealth.mLongestGapMicros = std::max(mHealth.mLongestGapMicros, mLastReadMicros - mGapFrom);
    mGapFrom = mLastReadMicros;
}

void TransSepaWindow::InitCmd()
{
    cINTROM_READ = byteOf(0xB3);
    cINTROM_WRITE = byteOf(0xB4);
    cEXTROM_READ = byteOf(0xF2);
    cEXTROM_WRITE = byteOf(0xF4);
    cSRAM_READ = byteOf(0xF7);
    cSRAM_WRITE = byteOf(0xF8);
}

void TransSepaWindow::InitPrg(bool visible)
{
    mPrgPBValue = 0;
    mPrgPBMaximum = 0;
    mPrgPBVisible = visible;
    mPrgSTVisible = visible;
}

void TransSepaWindow::send(const QByteArray &bytes)
{
    if (StallsBeforeSending()) {
        ExchangeStalled(mClock.nowMicros() - mLastOutputMicros);
        return;
    }
    for (char byte : bytes)
        mBoard.Sent(quint8(byte));
    if (!bytes.isEmpty())
        mLastSent = bytes.back();
    mUnanswered += bytes.size();
    if (mLive && !bytes.isEmpty())
        mAwaitingAnswer = true;
    mExchangeWatch.SetLimit(LostMicros());
    writeOut(bytes);
    // An answer that does not come in time stalls the command as surely as a late one.
    if (mLive && mBoard.MidCommand())
        aimLineTimer(mLastOutputMicros + StallLimitMicros());
}

bool TransSepaWindow::StallsBeforeSending() const
{
    return mLive && mBoard.MidCommand() && mClock.nowMicros() - mLastOutputMicros > StallLimitMicros();
}

void TransSepaWindow::sendValueRequest(const QByteArray &bytes)
{
    if (!Careful() || bytes.isEmpty()) {
        send(bytes);
        return;
    }
    mHeldBack = bytes;
    SettleCheck(mClock.nowMicros());
}

void TransSepaWindow::sendText(const QByteArray &text)
{
    writeOut(text);
}

void TransSepaWindow::writeOut(const QByteArray &bytes)
{
    if (!bytes.isEmpty()) {
        mMySerial->write(bytes);
        mLastOutputMicros = mClock.nowMicros();
    }
    // The next answer may only be handled once these bytes have left.
    mMySerial->transmitWait();
    mExchangeWatch.Progress();
}

bool TransSepaWindow::ExchangePending() const
{
    return mLineResync.Running() || mExchangeWatch.IsWatching() || !mHeldBack.isEmpty();
}

void TransSepaWindow::LineCheck()
{
    const double now = mClock.nowMicros();
    if (mLineResync.Running()) {
        mLineResync.ResyncCheck(now);
    } else if (!mHeldBack.isEmpty()) {
        SettleCheck(now);
    } else if (mLive && mAwaitingAnswer && mBoard.MidCommand()) {
        if (now - mLastOutputMicros > StallLimitMicros())
            ExchangeStalled(now - mLastOutputMicros);
        else
            aimLineTimer(mLastOutputMicros + StallLimitMicros());
    }
}

void TransSepaWindow::aimLineTimer(double dueMicros)
{
    const double wait = dueMicros - mClock.nowMicros();
    mLineTimer.start(int(std::clamp(std::ceil(wait / 1000.0), 1.0, 60000.0)));
}

void TransSepaWindow::SettleCheck(double now)
{
    if (mHeldBack.isEmpty())
        return;
    const double quietSince = std::max(mLastInputMicros, mLastOutputMicros);
    if (now - quietSince < cSettleMicros) {
        aimLineTimer(quietSince + cSettleMicros);
        return;
    }
    const QByteArray bytes = std::exchange(mHeldBack, {});
    send(bytes);
}

void TransSepaWindow::StartResync(bool sequence)
{
    const double now = mClock.nowMicros();
    if (!sequence) {
        qCInfo(lcLink) << "waiting for" << mUnanswered + mLateOwed << "late answers before the next command";
        mLineResync.StartDraining(now);
        return;
    }
    const QByteArray bytes = mBoard.ResyncBytes();
    mBoard.ResyncStarted();
    qCInfo(lcLink) << "bringing the board back in step; it may hold part of" << mBoard.Pending().toHex(' ') << "; sending"
                   << bytes.toHex(' ');
    mLineResync.StartSending(now, bytes);
}

void TransSepaWindow::EndResync(bool longQuiet, const std::optional<LineResync::Command> &next)
{
    // Every answer came, so none was lost and the order tells which was the given-up byte's: how
    // late it came is how late this line can be.
    if (mUnanswered <= 0 && mLateOwed <= 0 && mGivenUp.mAnswered >= 0.0)
        mTimeout.AddLate(mGivenUp.mAnswered - mGivenUp.mSent);
    mGivenUp = {};
    if (longQuiet) {
        if (mUnanswered + mLateOwed > 0)
            qCInfo(lcLink) << mUnanswered + mLateOwed << "answers never came; counted as lost";
        mLateOwed = 0;
    } else if (mUnanswered > 0) {
        // They may still come, before the echo of anything sent from now on.
        qCInfo(lcLink) << mUnanswered << "answers missing after" << LostMicros() / 1000.0
                       << "ms; told apart by the next echo if they come";
        mLateOwed += mUnanswered;
        mLateOwedSent = mLastOutputMicros;
    }
    mUnanswered = 0;
    mBoard.Resynced();
    qCInfo(lcLink) << "board back in step";
    if (next)
        StartCommand(next->mCommand, next->mData, next->mAddress);
}

void TransSepaWindow::ResyncGaveUp()
{
    qCWarning(lcLink) << "the line did not fall quiet; the board's state is not known";
    // A line that never falls quiet may have carried anything: nothing more is sent.
    mBoard.StateUnknown();
    OutOfStep(QStringLiteral("the line did not fall quiet"), true);
}

qint64 TransSepaWindow::ResyncLine::Unanswered() const
{
    return mLink.mUnanswered;
}

qint64 TransSepaWindow::ResyncLine::LateOwed() const
{
    return mLink.mLateOwed;
}

double TransSepaWindow::ResyncLine::LastInputMicros() const
{
    return mLink.mLastInputMicros;
}

double TransSepaWindow::ResyncLine::LastOutputMicros() const
{
    return mLink.mLastOutputMicros;
}

bool TransSepaWindow::ResyncLine::TimesLearnt() const
{
    return mLink.mTimeout.Learnt();
}

double TransSepaWindow::ResyncLine::LostMicros() const
{
    return mLink.LostMicros();
}

double TransSepaWindow::ResyncLine::StallLimitMicros() const
{
    return mLink.StallLimitMicros();
}

void TransSepaWindow::ResyncLine::WriteResyncByte(const QByteArray &byte)
{
    mLink.mUnanswered += 1;
    mLink.writeOut(byte);
}

void TransSepaWindow::ResyncLine::AimCheck(double dueMicros)
{
    mLink.aimLineTimer(dueMicros);
}

void TransSepaWindow::ResyncLine::ResyncEnded(bool longQuiet, std::optional<LineResync::Command> next)
{
    mLink.EndResync(longQuiet, next);
}

void TransSepaWindow::ResyncLine::ResyncGaveUp()
{
    mLink.ResyncGaveUp();
}

void TransSepaWindow::OutOfStep(const QString &why, bool lineNeverQuiet)
{
    qCWarning(lcLink).noquote() << "link and board out of step:" << why;
    InitPrg(false);
    Q_EMIT boardOutOfStep();
    if (std::exchange(mOutOfStepTold, true))
        return;
    // A line that never falls quiet is more likely a device that is not the board at all.
    const QString explanation = lineNeverQuiet
        ? QStringLiteral("ポートから止まらずにデータが届いています。コントローラー以外の機器がつながっていないか確認し、"
                         "コントローラーの電源を入れ直して（リセットして）から、もう一度やり直して下さい...")
        : QStringLiteral("ロボットが意図せず動かないよう、これ以上は何も送りません。"
                         "コントローラーの電源を入れ直して（リセットして）から、もう一度やり直して下さい...");
    Module1::Beep();
    Module1::MsgDlg(2, QStringLiteral("OK"), QString(), QString(),
                    QStringLiteral("コントローラーとの通信が乱れたため、送信を止めました..."), explanation, QString());
}

void TransSepaWindow::advanceProgress()
{
    if (mPrgPBValue < std::numeric_limits<qint32>::max())
        ++mPrgPBValue;
    if (mPrgPBMaximum != 0)
        mPrgST = QString::number(mPrgPBValue) + u'/' + QString::number(mPrgPBMaximum);
    else
        mPrgST.clear();
}

double TransSepaWindow::StallLimitMicros() const
{
    return std::min(std::max(cStallFloorMicros, cStallFactor * mPace.Usual()), AnswerTimeout::cCeilingMicros);
}

double TransSepaWindow::ResyncPaceMicros() const
{
    return mLineResync.ResyncPaceMicros();
}

void TransSepaWindow::ExchangeStalled(double gapMicros)
{
    qCInfo(lcLink) << "the board would get the next byte of" << logName(mMcpCmd) << gapMicros / 1000.0
                   << "ms after the last; it may have forgotten the command: exchange given up";
    GiveUpExchange(QStringLiteral("an answer inside a command that no byte can finish harmlessly stalled"));
}

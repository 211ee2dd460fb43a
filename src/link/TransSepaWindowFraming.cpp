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
    const bool lateUnshown = mLateOwed > 0 && !(mBoardEchoes && ShowsLateAnswers(command, data, address));
    if (mResync != Resync::None || mBoard.Needed() == BoardCommandTracker::Need::Resync || mUnanswered > 0
        || lateUnshown) {
        mAfterResync = Command{command, data, address};
        if (mResync == Resync::None)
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
    if (mResync != Resync::None)
        mAfterResync.reset();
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
    return mResync != Resync::None || mExchangeWatch.IsWatching() || !mHeldBack.isEmpty();
}

void TransSepaWindow::LineCheck()
{
    const double now = mClock.nowMicros();
    if (mResync != Resync::None) {
        ResyncCheck(now);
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
    mResyncStarted = mClock.nowMicros();
    mResyncLongestGap = 0.0;
    if (!sequence) {
        qCInfo(lcLink) << "waiting for" << mUnanswered + mLateOwed << "late answers before the next command";
        mResync = Resync::Draining;
        ResyncCheck(mResyncStarted);
        return;
    }
    mResyncBytes = mBoard.ResyncBytes();
    mBoard.ResyncStarted();
    qCInfo(lcLink) << "bringing the board back in step; it may hold part of" << mBoard.Pending().toHex(' ') << "; sending"
                   << mResyncBytes.toHex(' ');
    mResync = Resync::Sending;
    mResyncIndex = 0;
    mResyncAnswered = false;
    mUnanswered += 1;
    writeOut(mResyncBytes.left(1));
    aimLineTimer(mLastOutputMicros + ResyncPaceMicros());
}

double TransSepaWindow::LongQuietMicros() const
{
    if (!mTimeout.Learnt())
        return cResyncLostMicros;
    return std::clamp(cLongQuietFactor * LostMicros(), cLongQuietFloorMicros, cResyncLostMicros);
}

TransSepaWindow::EndQuiet TransSepaWindow::ResyncEndQuiet() const
{
    // A pause in the resync that would stall a command, long enough for a board to forget: what it
    // held part-way is dropped in a quiet longer than it takes to forget.
    const double forget = mResyncLongestGap > StallLimitMicros() ? cResyncQuietMicros : 0.0;
    const bool owed = mUnanswered > 0 || mLateOwed > 0;
    const bool shown = mBoardEchoes && mAfterResync
        && ShowsLateAnswers(mAfterResync->mCommand, mAfterResync->mData, mAfterResync->mAddress);
    // A line that has answered nothing at all since the resync began is held up, not lossy: more
    // bytes would only queue behind its answers, so it gets the long quiet (each answer that
    // comes starts it anew).
    const bool heldUp = mUnanswered > 0 && mLastInputMicros < mResyncStarted;
    if (owed && heldUp)
        return {std::max(forget, cResyncLostMicros), true};
    if (owed && !shown)
        return {std::max(forget, LongQuietMicros()), true};
    // Answers missing get the line's own time to come; every byte answered, a moment shows a
    // board that sends more than its answers.
    return {std::max(forget, mUnanswered > 0 ? LostMicros() : cSettleMicros), false};
}

void TransSepaWindow::ResyncCheck(double now)
{
    if (mResync == Resync::Sending) {
        if (!mResyncAnswered && now - mLastOutputMicros < ResyncPaceMicros()) {
            aimLineTimer(mLastOutputMicros + ResyncPaceMicros());
            return;
        }
        if (++mResyncIndex < mResyncBytes.size()) {
            mResyncAnswered = false;
            mResyncLongestGap = std::max(mResyncLongestGap, now - mLastOutputMicros);
            mUnanswered += 1;
            writeOut(mResyncBytes.mid(mResyncIndex, 1));
            aimLineTimer(mLastOutputMicros + ResyncPaceMicros());
            return;
        }
        mResync = Resync::Draining;
    }
    const double quietSince = std::max(mLastInputMicros, mLastOutputMicros);
    const EndQuiet end = ResyncEndQuiet();
    const double needed = end.mMicros;
    if (now - quietSince >= needed) {
        EndResync(end.mCountsLost);
        return;
    }
    if (now - mResyncStarted >= cResyncGiveUpMicros) {
        mResync = Resync::None;
        mAfterResync.reset();
        qCWarning(lcLink) << "the line did not fall quiet; the board's state is not known";
        // A line that never falls quiet may have carried anything: nothing more is sent.
        mBoard.StateUnknown();
        OutOfStep(QStringLiteral("the line did not fall quiet"), true);
        return;
    }
    aimLineTimer(std::min(mResyncStarted + cResyncGiveUpMicros, quietSince + needed));
}

void TransSepaWindow::noteArrivals(qint64 answers)
{
    if (mGivenUp.mAhead <= 0 || answers <= 0)
        return;
    mGivenUp.mAhead -= answers;
    // The line keeps order: the answer to the byte given up is the last of those owed before it.
    if (mGivenUp.mAhead <= 0 && mGivenUp.mAnswered < 0.0)
        mGivenUp.mAnswered = mLastReadMicros;
}

void TransSepaWindow::EndResync(bool longQuiet)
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
    mResync = Resync::None;
    mBoard.Resynced();
    qCInfo(lcLink) << "board back in step";
    if (const std::optional<Command> next = std::exchange(mAfterResync, std::nullopt))
        StartCommand(next->mCommand, next->mData, next->mAddress);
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
    // Inside the stall limit, so that a board does not forget part-way for want of a byte; a
    // margin for the timer, which fires late rather than early.
    return mTimeout.Learnt() ? 0.9 * StallLimitMicros() : std::max(StallLimitMicros(), cResyncFirstPaceMicros);
}

void TransSepaWindow::ExchangeStalled(double gapMicros)
{
    qCInfo(lcLink) << "the board would get the next byte of" << logName(mMcpCmd) << gapMicros / 1000.0
                   << "ms after the last; it may have forgotten the command: exchange given up";
    GiveUpExchange(QStringLiteral("an answer inside a command that no byte can finish harmlessly stalled"));
}

#include "TransSepaWindow.h"

#include "Module1.h"
#include "TransSepaWindowParts.h"
#include "platform/MicroClock.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <utility>

using namespace LinkParts;

namespace {

// First and last address of the two SRAM bytes read after the controller information.
constexpr qint32 cChecksumFirst = 0x04F2;
constexpr qint32 cChecksumLast = 0x04F3;

}

void TransSepaWindow::DoSerialRead()
{
    const QByteArray input = mMySerial->readAll();
    if (input.isEmpty()) {
        mMySerial->poll();
        return;
    }
    // The arrival time, before anything else is done with the bytes.
    mLastReadMicros = mClock.nowMicros();
    mLastInputMicros = mLastReadMicros;
    mInputBytes += input.size();
    SerialBackUpTimer.stop();
    mCompletedInRead = false;

    // The modem answers in text lines, not a byte for each byte sent.
    if (mMcpCmd == cCmdTerminal || mMcpCmd == cCmdBlueSMiRF) {
        mExchangeWatch.Progress();
        if (mMcpCmd == cCmdTerminal) {
            Receive_TerminalCommand(input);
        } else {
            // The modem's lines arrive in pieces; a piece taken for a whole answer would move the
            // dialogue on too early and cut the baud-rate text. Only the newest bytes are held, so
            // a line end that never comes cannot grow the buffer without end.
            mModemAnswer += input;
            if (mModemAnswer.size() > cMaxModemAnswerBytes)
                mModemAnswer.remove(0, mModemAnswer.size() - cMaxModemAnswerBytes);
            if (gEOW.isEmpty() || mModemAnswer.endsWith(gEOW)) {
                const QByteArray whole = mModemAnswer;
                mModemAnswer.clear();
                Receive_BlueSMiRF_Baudrate(whole);
            }
        }
        advanceProgress();
        return;
    }

    if (mLineResync.Running()) {
        // Answers of the resync only pace it; what they say does not matter, when they come does.
        // Late answers owed from before come first: the line keeps order.
        const qint64 late = std::min<qint64>(input.size(), mLateOwed);
        mLateOwed -= late;
        const qint64 owed = std::min<qint64>(input.size() - late, std::max<qint64>(mUnanswered, 0));
        const bool timed = mUnanswered == 1 && owed == 1 && late == 0;
        mUnanswered -= owed;
        noteArrivals(late + owed);
        if (owed > 0)
            mLineResync.Answered();
        if (timed && mLineResync.Sending()) {
            mPace.Add(mLastReadMicros - mLastOutputMicros);
            mTimeout.Add(mLastReadMicros - mLastOutputMicros);
        }
        mLineResync.ResyncCheck(mLastReadMicros);
        return;
    }
    const QByteArray bytes = mLateOwed > 0 ? TakeLateAnswers(input) : input;
    if (bytes.isEmpty()) {
        if (!mHeldBack.isEmpty())
            SettleCheck(mLastReadMicros);
        return;
    }
    const qint64 owed = std::min<qint64>(bytes.size(), std::max<qint64>(mUnanswered, 0));
    // An answer to the one byte in flight tells how long the line takes to answer.
    const bool timed = mUnanswered == 1 && owed == 1;
    mUnanswered -= owed;
    noteArrivals(owed);
    // Only the first byte of a read can answer the byte in flight: the rest came before the link
    // could send again, so it answers nothing this exchange has sent.
    const bool answer = owed > 0 && mLive && mAwaitingAnswer && mHeldBack.isEmpty();
    if (bytes.size() > (answer ? 1 : 0)) {
        const QByteArray rest = bytes.mid(answer ? 1 : 0);
        if ((mMcpCmd.isEmpty() && !mLive) || (mLive && !mAwaitingAnswer && !mExchangeWatch.IsWatching())) {
            // No command runs, or one that has stopped where the protocol leaves it (the end of
            // the information or transmission exchange): the bytes only count.
            dropInput(rest, "while no command waits for an answer");
            advanceProgress();
        } else {
            dropInput(rest, mLive ? "that answer nothing of the exchange" : "after the exchange had ended");
        }
    }
    if (answer) {
        mExchangeWatch.Progress();
        // The next byte of the command goes out only if the board has not waited too long for it.
        const double took = mLastReadMicros - mLastOutputMicros;
        if (timed) {
            ++mHealth.mTimedAnswers;
            mHealth.mLateBoundMicros = LineHealth::LateAnswerMicros(mMySerial->baudRate());
            if (took > mHealth.mLateBoundMicros)
                ++mHealth.mLateAnswers;
            mHealth.mSlowestAnswerMicros = std::max(mHealth.mSlowestAnswerMicros, took);
            mTimeout.Add(took);
        }
        // The board echoes the bytes inside a command. On a board known to echo, an answer that
        // is not the echo may be a stray byte, or the board may not have the byte: nothing more
        // of the command goes out. On another board the value is then only asked for on a quiet
        // line. (A board that never echoes is merely asked more slowly.)
        // The end of the information exchange sends nothing more: its answer is not checked.
        if (EchoAwaited() && !isOneByteCommand(mMcpCmd) && mMcpCmd != cCmdProgramInfo) {
            if (bytes.front() == mLastSent) {
                mEchoMisses = 0;
                if (timed && ++mEchoRun >= cEchoesToTrust)
                    mBoardEchoes = true;
            } else if (mBoardEchoes) {
                EchoMissing(quint8(bytes.front()));
                return;
            } else {
                mEchoRun = 0;
                mCleanExchanges = 0;
            }
        }
        mAwaitingAnswer = false;
        if (StallsBeforeSending()) {
            ExchangeStalled(took);
            return;
        }
        if (timed)
            mPace.Add(took);
        dispatch(bytes.left(1));
    } else if (!mHeldBack.isEmpty()) {
        SettleCheck(mLastReadMicros);
    }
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

bool TransSepaWindow::EchoAwaited() const
{
    return mLive && mAwaitingAnswer && mHeldBack.isEmpty() && mMcpCmd != cCmdInformation
        && (mBoard.MidCommand() || isOneByteCommand(mMcpCmd));
}

QByteArray TransSepaWindow::TakeLateAnswers(const QByteArray &input)
{
    // Only an echo awaited tells a late answer from this command's own; while none is awaited,
    // whatever comes is one of them.
    const bool echo = mBoardEchoes && EchoAwaited();
    const char awaited = isOneByteCommand(mMcpCmd) && !mMcpEcho.isEmpty() ? mMcpEcho.front() : mLastSent;
    qsizetype taken = 0;
    while (taken < input.size() && mLateOwed > 0) {
        if (echo && input.at(taken) == awaited) {
            // The echo of a byte sent after them: every late answer has come or never will.
            qCInfo(lcLink) << mLateOwed << "answers counted missing never came";
            mLateOwed = 0;
            break;
        }
        --mLateOwed;
        ++taken;
        // At least this late: it answered one of the bytes counted missing, the newest at best.
        mHealth.mSlowestAnswerMicros = std::max(mHealth.mSlowestAnswerMicros, mLastReadMicros - mLateOwedSent);
    }
    if (taken > 0)
        qCInfo(lcLink) << "dropped" << taken << "late answers:" << input.left(taken).toHex(' ');
    noteArrivals(taken);
    return input.mid(taken);
}

bool TransSepaWindow::ShowsLateAnswers(const QByteArray &command, const QByteArray &data, qint32 address) const
{
    // The answers before a read's value are echoes. A late answer taken for the first of them
    // shifts the rest by one, and the next echo then differs, unless every echoed byte is alike.
    QByteArray echoed;
    if (command == cCmdStatus && !data.isEmpty()) {
        const BoardCommand::Shape shape = BoardCommand::Of(quint8(data.front()));
        if (shape.mKind != BoardCommand::Kind::Read || shape.mLength != data.size())
            return false;
        echoed = data.chopped(1);
    } else if (command == cSRAM_READ || command == cINTROM_READ || command == cEXTROM_READ) {
        echoed = command + Module1::IntToChrLow(address) + Module1::IntToChrHigh(address);
    }
    return echoed.size() >= 2 && echoed.count(echoed.front()) < echoed.size();
}

void TransSepaWindow::EchoMissing(quint8 answer)
{
    qCInfo(lcLink) << "answer" << Qt::hex << answer << "inside" << logName(mMcpCmd) << "is not the echo of"
                   << quint8(mLastSent) << Qt::dec << "; exchange given up";
    mEchoRun = 0;
    // A board that has stopped echoing is asked as one that never did.
    if (++mEchoMisses >= 3)
        mBoardEchoes = false;
    GiveUpExchange(QStringLiteral("an answer inside a command that no byte can finish harmlessly was not its echo"));
}

void TransSepaWindow::dropInput(const QByteArray &bytes, const char *why)
{
    // Told once an exchange, or a flood would fill the log.
    if (mStrays == 0)
        qCInfo(lcLink) << "dropped" << bytes.size() << "bytes" << why << ":" << bytes.left(16).toHex(' ');
    mStrays += bytes.size();
    mCleanExchanges = 0;
}

void TransSepaWindow::dispatch(const QByteArray &answer)
{
    if (isOneByteCommand(mMcpCmd)) {
        if (answer != mMcpEcho)
            Module1::Beep();
        CompleteExchange();
        RbPortClose(false);
        tellCompletion();
        return;
    }

    if (mMcpCmd == cCmdStatus) {
        collect(mReadData, answer);
        if (mWriteData.isEmpty()) {
            SerialBackUpTimer.stop();
            CompleteExchange();
            if (mAllowClose)
                RbPortClose(false);
            tellCompletion();
            return;
        }
        sendNextStatusByte();
    } else if (mMcpCmd == cCmdInformation) {
        Receive_CONTROLER_INFORMATION(answer);
    } else if (mMcpCmd == cCmdChecksum) {
        Receive_SRAM_CHECKSUM(answer);
    } else if (mMcpCmd == cCmdProgramInfo) {
        Receive_PROGRAM_INFORMATION(answer);
    } else if (mMcpCmd == cCmdTransmition || mMcpCmd == cCmdDelete) {
        Receive_TRANSMITION(answer);
    } else if (mMcpCmd == cSRAM_READ || mMcpCmd == cSRAM_WRITE) {
        Receive_RAM_READWRITE(answer);
    } else if (mMcpCmd == cEXTROM_READ || mMcpCmd == cINTROM_READ) {
        Receive_ROM_READ(answer);
    } else if (mMcpCmd == cEXTROM_WRITE || mMcpCmd == cINTROM_WRITE) {
        Receive_ROM_WRITE(answer);
    }

    advanceProgress();
    tellCompletion();
}

void TransSepaWindow::tellCompletion()
{
    if (!std::exchange(mCompletedInRead, false))
        return;
    // A copy: receivers empty the link's own field when they take the result over.
    Q_EMIT exchangeCompleted(QByteArray(mReadData), mLastReadMicros);
}

void TransSepaWindow::Receive_CONTROLER_INFORMATION(const QByteArray &answer)
{
    if (mMcpStep == 0) {
        mMcpStep = 1;
        send(byteOf(0x00));
    } else if (mMcpStep >= 1 && mMcpStep <= 5) {
        collect(mInfoCtrlr, answer);
        ++mMcpStep;
        // The board takes its own byte back as the acknowledgement.
        send(answer);
    } else if (mMcpStep == 6) {
        collect(mInfoCtrlr, answer);
        mInfoChecksum.clear();
        mMcpStep = 0;
        mMcpAddr = cChecksumFirst;
        mMcpCmd = cCmdChecksum;
        send(cSRAM_READ);
    }
}

void TransSepaWindow::Receive_SRAM_CHECKSUM(const QByteArray &answer)
{
    switch (mMcpStep) {
    case 0:
        mMcpStep = 1;
        send(Module1::IntToChrLow(mMcpAddr));
        break;
    case 1:
        mMcpStep = 2;
        send(Module1::IntToChrHigh(mMcpAddr));
        break;
    case 2:
        mMcpStep = 3;
        sendValueRequest(byteOf(0x00));
        break;
    case 3:
        collect(mInfoChecksum, answer);
        ++mMcpAddr;
        if (mMcpAddr <= cChecksumLast) {
            mMcpStep = 0;
            send(cSRAM_READ);
        } else {
            mInfoProg.clear();
            mMcpStep = 0;
            mMcpAddr = 0;
            mMcpCmd = cCmdProgramInfo;
            send(cEXTROM_READ);
        }
        break;
    default:
        break;
    }
}

void TransSepaWindow::Receive_PROGRAM_INFORMATION(const QByteArray &answer)
{
    // The information exchange ends here without completing; no answer is awaited any more.
    Q_UNUSED(answer);
    mAwaitingAnswer = false;
    mExchangeWatch.Ended();
}

void TransSepaWindow::Receive_TRANSMITION(const QByteArray &answer)
{
    // The transmission exchange ends after the answer to EC; the payload is kept, never sent.
    Q_UNUSED(answer);
    mAwaitingAnswer = false;
    mExchangeWatch.Ended();
}

#include "TransSepaWindow.h"

#include "Module1.h"
#include "platform/MicroClock.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortService.h"
#include "settings/PreferClass.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcLink, "marnook.link")

namespace {

constexpr qint32 cBaudRate = 9600;

const QByteArray cCmdInformation = QByteArrayLiteral("CONTROLER_INFORMATION");
const QByteArray cCmdChecksum = QByteArrayLiteral("SRAM_CHECKSUM");
const QByteArray cCmdProgramInfo = QByteArrayLiteral("PROGRAM_INFORMATION");
const QByteArray cCmdBreak = QByteArrayLiteral("BREAK");
const QByteArray cCmdStop = QByteArrayLiteral("STOP");
const QByteArray cCmdRun = QByteArrayLiteral("RUN");
const QByteArray cCmdReset = QByteArrayLiteral("RESET");
const QByteArray cCmdTransmition = QByteArrayLiteral("TRANSMITION");
const QByteArray cCmdDelete = QByteArrayLiteral("DELETE");
const QByteArray cCmdStatus = QByteArrayLiteral("STATUS_COMMAND");
const QByteArray cCmdTerminal = QByteArrayLiteral("TerminalCommand");
const QByteArray cCmdBlueSMiRF = QByteArrayLiteral("BlueSMiRF_Baudrate");

// First and last address of the two SRAM bytes read after the controller information.
constexpr qint32 cChecksumFirst = 0x04F2;
constexpr qint32 cChecksumLast = 0x04F3;

// A command as the log names it: its own name, or the bytes of a memory command.
QByteArray logName(const QByteArray &command)
{
    const bool named = !command.isEmpty()
        && std::all_of(command.cbegin(), command.cend(), [](char c) { return c >= 0x20 && c < 0x7F; });
    return named ? command : command.toHex(' ');
}

// Appends an answer to what an exchange collects, up to TransSepaWindow::cMaxCollectedBytes; a
// board (or a wrong device) that floods the line must not grow the program without end.
void collect(QByteArray &collected, const QByteArray &answer)
{
    const qsizetype room = TransSepaWindow::cMaxCollectedBytes - collected.size();
    if (answer.size() > room && room > 0)
        qCWarning(lcLink) << "answer bytes beyond" << TransSepaWindow::cMaxCollectedBytes << "dropped";
    if (room > 0)
        collected += answer.left(room);
}

QByteArray byteOf(int value)
{
    return QByteArray(1, char(quint8(value)));
}

bool isOneByteCommand(const QByteArray &command)
{
    return command == cCmdBreak || command == cCmdStop || command == cCmdRun || command == cCmdReset;
}

// The dialog's explanation, and below it why the port did not open when the system says.
QString WithReason(const QString &explanation, SerialOpenFailure::Kind failure, const QString &port)
{
    const QString reason = SerialOpenFailure::Text(failure, port);
    return reason.isEmpty() ? explanation : explanation + QStringLiteral("\n\n") + reason;
}

}

TransSepaWindow::TransSepaWindow(SerialPortService &ports, QObject *parent)
    : QObject(parent), mExchangeWatch(Platform::microClock()), mPorts(ports), mClock(Platform::microClock()),
      mMySerial(ports.createPort())
{
    CloseTransmitTimer.setInterval(1000);
    DirectCommandTimer.setInterval(500);
    DirectCommandTimer.setSingleShot(true);
    SerialBackUpTimer.setInterval(10);
    StackTimer.setInterval(50);

    connect(&CloseTransmitTimer, &QTimer::timeout, this, &TransSepaWindow::CloseTransmitTimer_Action);
    connect(&DirectCommandTimer, &QTimer::timeout, this, &TransSepaWindow::DirectCommandTimer_Action);
    connect(&SerialBackUpTimer, &QTimer::timeout, this, &TransSepaWindow::SerialBackUpTimer_Action);
    connect(&StackTimer, &QTimer::timeout, this, &TransSepaWindow::StackTimer_Action);
    connect(mMySerial.get(), &SerialPort::dataAvailable, this, &TransSepaWindow::MySerial_DataAvailable);
    connect(mMySerial.get(), &SerialPort::errorOccurred, this, &TransSepaWindow::MySerial_Error);
    connect(&mExchangeWatch, &ExchangeWatch::lost, this, &TransSepaWindow::ExchangeLost);
    mLineTimer.setSingleShot(true);
    mLineTimer.setTimerType(Qt::PreciseTimer);
    connect(&mLineTimer, &QTimer::timeout, this, &TransSepaWindow::LineCheck);

    gTw = this;
    InitCmd();
    mMySerial->setBaudRate(cBaudRate);
}

TransSepaWindow::~TransSepaWindow()
{
    if (gTw == this)
        gTw = nullptr;
    CloseTransmitTimer.stop();
    DirectCommandTimer.stop();
    SerialBackUpTimer.stop();
    StackTimer.stop();
    mLineTimer.stop();
    mMySerial->disconnect(this);
    mMySerial->close();
}

// ---- Connection ----

bool TransSepaWindow::openPort(bool quiet)
{
    if (mMcpOpen)
        return true;
    PreferClass *prefs = Prefs();
    if (!prefs || !prefs->mPortInfo)
        return false;
    const QString wanted = prefs->mPortInfo->mName;

    if (mSerialPort && mSerialPort->mName != wanted)
        mSerialPort.reset();

    if (!mSerialPort) {
        const int count = mPorts.portCount();
        if (count > 0) {
            SetMsg(QStringLiteral("ポート検索..."));
            // No break: with two ports of the same name the later one is used.
            for (int index = 0; index < count; ++index) {
                const SerialPortDescription port = mPorts.portAt(index);
                if (port.mName == wanted)
                    mSerialPort = port;
            }
        }
        // A device file named by a path of its own (a /dev/serial/by-id/ link) is not listed under
        // that name while the system lists the device it leads to; opened by the path, it follows
        // the adapter to whichever ttyUSB number it comes back as.
        if (!mSerialPort && wanted.startsWith(u'/') && QFileInfo::exists(wanted))
            mSerialPort = SerialPortDescription{wanted, wanted, wanted};
    }

    if (mSerialPort) {
        SetMsg(mSerialPort->mName + QStringLiteral("に接続します..."));
        mMySerial->attach(*mSerialPort);
        mMcpOpen = mMySerial->open();
        if (mMcpOpen) {
            const SerialPortDescription attached = mMySerial->attached();
            prefs->mPortInfo->mInputDriverName = attached.mInputDriverName;
            prefs->mPortInfo->mOutputDriverName = attached.mOutputDriverName;
            notePortChoice(wanted);
            mPortLost = false;
            // The person was asked to reset the board before trying again.
            if (BoardNeedsReset())
                mBoard.BoardReset();
            mOutOfStepTold = false;
            mUnanswered = 0;
            mLateOwed = 0;
            const QByteArray stale = mMySerial->readAll();
            if (!stale.isEmpty())
                dropInput(stale, "left on the line before it was opened");
            healthPortOpened();
            SetMsg(QStringLiteral("接続OK... ") + QString::number(mMySerial->baudRate()) + QStringLiteral(" baud"));
            return true;
        }
        if (quiet) {
            qCInfo(lcLink) << "port" << wanted << "not opened yet";
            return false;
        }
        Module1::Beep();
        Module1::MsgDlg(2, QStringLiteral("OK"), QString(), QString(),
                        QStringLiteral("コントローラーに接続できませんでした..."),
                        WithReason(QStringLiteral("電源がオンになっているか確認して下さい..."), mMySerial->openFailure(), wanted),
                        QString());
        return false;
    }

    if (quiet)
        return false;
    Module1::Beep();
    Module1::MsgDlg(2, QStringLiteral("OK"), QString(), QString(),
                    QStringLiteral("コントローラーに接続できませんでした..."),
                    WithReason(QStringLiteral("ケーブルが接続されていない可能性があります..."), SerialOpenFailure::cNotFound, wanted),
                    QString());
    // The next command then asks for a port first.
    prefs->mPortInfo.reset();
    notePortChoice(wanted);
    return false;
}

bool TransSepaWindow::RbPortOpen()
{
    return openPort(false);
}

bool TransSepaWindow::RbPortReopen()
{
    return openPort(true);
}

void TransSepaWindow::StopLineWork()
{
    // An exchange cut short may leave part of a command on the board (across a replug too); a
    // resync under way is done again before the next command.
    AbandonExchange();
    if (mResync != Resync::None) {
        mResync = Resync::None;
        mAfterResync.reset();
    }
    mHeldBack.clear();
    mLineTimer.stop();
    SerialBackUpTimer.stop();
}

void TransSepaWindow::RbPortClose(bool force)
{
    // A closed or idle link has nothing to poll for.
    StopLineWork();
    StackTimer.stop();
    const bool keepOpen = !force && Prefs() && Prefs()->mNotAutoDisconnect;
    if (!keepOpen) {
        mMySerial->setBaudRate(cBaudRate);
        if (mMcpOpen) {
            mMySerial->close();
            healthPortClosed();
            SetMsg(QStringLiteral("切断..."));
        }
        mMcpOpen = false;
        mUnanswered = 0;
        mLateOwed = 0;
        mFoceCloseVisible = false;
    } else {
        SetMsg(QStringLiteral("接続中...") + mBlueSMiRFBaudrate);
    }
    mAllowClose = false;
    mMcpCmd.clear();
    mModemAnswer.clear();
    mExchangeWatch.Ended();
    mMcpStep = -1;
    InitPrg(false);
    EnableControllerButtons(true);
}

void TransSepaWindow::SetMsg(const QString &text)
{
    mMsgST = text;
}

void TransSepaWindow::SetLog(const QByteArray &text)
{
    if (text.isEmpty())
        return;
    mMcpLog += text;
    mMcpLog += gEOM;
}

void TransSepaWindow::SetLog(const QByteArray &received, const QByteArray &sent)
{
    if (!received.isEmpty())
        SetLog(QByteArrayLiteral("R: ") + Module1::HexStr(received).toLatin1());
    if (!sent.isEmpty())
        SetLog(QByteArrayLiteral("W: ") + Module1::HexStr(sent).toLatin1());
}

void TransSepaWindow::EnableControllerButtons(bool enable)
{
    // The link has no controller buttons.
    Q_UNUSED(enable);
}

// ---- Command framing ----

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

LineHealth TransSepaWindow::Health() const
{
    LineHealth health = mHealth;
    if (mOpenSince >= 0.0) {
        const double now = mClock.nowMicros();
        health.mOpenMicros += now - mOpenSince;
        if (mGapFrom >= 0.0)
            health.mLongestGapMicros = std::max(health.mLongestGapMicros, now - mGapFrom);
    }
    return health;
}

void TransSepaWindow::ResetHealth()
{
    mHealth = {};
    const double now = mClock.nowMicros();
    mOpenSince = mMcpOpen ? now : -1.0;
    mGapFrom = mOpenSince;
}

void TransSepaWindow::healthPortOpened()
{
    mOpenSince = mClock.nowMicros();
    mGapFrom = mOpenSince;
}

void TransSepaWindow::healthPortClosed()
{
    if (mOpenSince < 0.0)
        return;
    // The time without answers up to the loss counts; the time the port was away does not.
    mHealth = Health();
    mOpenSince = -1.0;
    mGapFrom = -1.0;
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

// ---- Reply reception ----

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

    if (mResync != Resync::None) {
        // Answers of the resync only pace it; what they say does not matter, when they come does.
        // Late answers owed from before come first: the line keeps order.
        const qint64 late = std::min<qint64>(input.size(), mLateOwed);
        mLateOwed -= late;
        const qint64 owed = std::min<qint64>(input.size() - late, std::max<qint64>(mUnanswered, 0));
        const bool timed = mUnanswered == 1 && owed == 1 && late == 0;
        mUnanswered -= owed;
        noteArrivals(late + owed);
        if (owed > 0)
            mResyncAnswered = true;
        if (timed && mResync == Resync::Sending) {
            mPace.Add(mLastReadMicros - mLastOutputMicros);
            mTimeout.Add(mLastReadMicros - mLastOutputMicros);
        }
        ResyncCheck(mLastReadMicros);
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

PreferClass *TransSepaWindow::Prefs() const
{
    return mOwnPref ? mOwnPref.get() : gPref;
}

void TransSepaWindow::UseOwnPreferences()
{
    mOwnPref = std::make_unique<PreferClass>(QString());
}

void TransSepaWindow::SetPreferences(const LinkPreferences &chosen)
{
    if (mOwnPref)
        chosen.ApplyTo(*mOwnPref);
}

void TransSepaWindow::notePortChoice(const QString &wanted)
{
    if (mOwnPref)
        Q_EMIT portChoiceChanged(wanted, mOwnPref->mPortInfo);
}

void TransSepaWindow::ExchangeStalled(double gapMicros)
{
    qCInfo(lcLink) << "the board would get the next byte of" << logName(mMcpCmd) << gapMicros / 1000.0
                   << "ms after the last; it may have forgotten the command: exchange given up";
    GiveUpExchange(QStringLiteral("an answer inside a command that no byte can finish harmlessly stalled"));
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

// ---- Memory and servo commands ----

namespace {

// A read needs at least one byte (or it never ends) and must fit the address and progress counts.
bool readLengthOk(qint32 address, qint32 length)
{
    const bool ok = length >= 1 && length <= std::numeric_limits<qint32>::max() / 4
        && qint64(address) + length - 1 <= std::numeric_limits<qint32>::max();
    if (!ok)
        qCWarning(lcLink) << "read of" << length << "bytes from" << address << "refused";
    return ok;
}

// A write needs at least one byte, or it never ends.
bool writeLengthOk(const QByteArray &data)
{
    if (data.isEmpty())
        qCWarning(lcLink) << "write of no bytes refused";
    return !data.isEmpty();
}

// A payload byte from a number; false when the number has no byte (a wrong byte can move a servo).
bool appendByte(QByteArray &payload, qint64 value)
{
    if (value < 0 || value > 255) {
        qCWarning(lcLink) << "servo command value out of range:" << value;
        return false;
    }
    payload += char(quint8(value));
    return true;
}

}

// A refused command still ends the previous exchange: a caller polling mMcpFinish would otherwise
// take the previous result for this command's.
bool TransSepaWindow::Accept(bool ok)
{
    if (!ok)
        ResetExchange();
    return ok;
}

void TransSepaWindow::Cmd_SRAM_READ(qint32 address, qint32 length)
{
    if (!Accept(readLengthOk(address, length)))
        return;
    RbCmdSend(cSRAM_READ, Module1::NewString(length, QByteArray()), address);
}

void TransSepaWindow::Cmd_INTROM_READ(qint32 address, qint32 length)
{
    if (!Accept(readLengthOk(address, length)))
        return;
    RbCmdSend(cINTROM_READ, Module1::NewString(length, QByteArray()), address);
}

void TransSepaWindow::Cmd_EXTROM_READ(qint32 address, qint32 length)
{
    if (!Accept(readLengthOk(address, length)))
        return;
    RbCmdSend(cEXTROM_READ, Module1::NewString(length, QByteArray()), address);
}

void TransSepaWindow::Cmd_SRAM_WRITE(qint32 address, const QByteArray &data)
{
    if (!Accept(writeLengthOk(data)))
        return;
    RbCmdSend(cSRAM_WRITE, data, address);
}

void TransSepaWindow::Cmd_INTROM_WRITE(qint32 address, const QByteArray &data)
{
    if (!Accept(writeLengthOk(data)))
        return;
    RbCmdSend(cINTROM_WRITE, data, address);
}

void TransSepaWindow::Cmd_EXTROM_WRITE(qint32 address, const QByteArray &data)
{
    if (!Accept(writeLengthOk(data)))
        return;
    RbCmdSend(cEXTROM_WRITE, data, address);
}

void TransSepaWindow::Cmd_IsMOVING()
{
    RbCmdSend(cCmdStatus, QByteArrayLiteral("\xB0\x00"));
}

void TransSepaWindow::Cmd_PTP_SET(bool on)
{
    RbCmdSend(cCmdStatus, byteOf(0xB1) + byteOf(on ? 0x01 : 0x00));
}

void TransSepaWindow::Cmd_SPEED(qint32 value)
{
    QByteArray payload = byteOf(0xB2);
    if (!Accept(appendByte(payload, value)))
        return;
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Cmd_SPEED_V(qint32 value)
{
    QByteArray payload = byteOf(0xE9);
    if (!Accept(appendByte(payload, value)))
        return;
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Cmd_SERVO_POS_GET(qint32 channel)
{
    QByteArray payload;
    if (!Accept(appendByte(payload, channel)))
        return;
    payload += char(0);
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Cmd_SERVO_POS_GET_GROUP(qint32 group)
{
    QByteArray payload;
    if (!Accept(appendByte(payload, 211 + qint64(group))))
        return;
    payload += Module1::NewString(6, QByteArray());
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Cmd_SERVO_POS_SET(qint32 channel, qint32 position)
{
    QByteArray payload = byteOf(0xE6);
    if (!Accept(appendByte(payload, channel) && appendByte(payload, position)))
        return;
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Cmd_SERVO_SET(qint32 channel, bool on)
{
    QByteArray payload = byteOf(on ? 0xE7 : 0xE8);
    if (!Accept(appendByte(payload, channel)))
        return;
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Cmd_SERVO_POS_SET(qint32 firstChannel, qint32 count, const QString &list)
{
    const QStringList fields = list.split(u',');
    QByteArray payload;
    bool ok = true;
    for (qint32 i = 1; i <= count && ok; ++i) {
        const qint64 channel = qint64(firstChannel) + i - 1;
        // A missing or non-numeric field counts as 0; a fraction goes to the nearest integer.
        qint64 value = 0;
        if (i <= fields.size()) {
            bool isNumber = false;
            const double number = fields.at(i - 1).trimmed().toDouble(&isNumber);
            if (isNumber) {
                if (!(number > -1.0e9 && number < 1.0e9)) {
                    qCWarning(lcLink) << "servo position out of range:" << number;
                    ok = false;
                    break;
                }
                value = qRound64(number);
            }
        }
        payload += byteOf(0xE7);
        ok = appendByte(payload, channel);
        payload += byteOf(0xE6);
        ok = ok && appendByte(payload, channel) && appendByte(payload, value);
    }
    if (!Accept(ok))
        return;
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Cmd_Excute(const QByteArray &payload, bool allowClose)
{
    mAllowClose = allowClose;
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Receive_RAM_READWRITE(const QByteArray &answer)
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
    case 2: {
        mMcpStep = 3;
        const QByteArray next = mWriteData.left(1);
        mWriteData.remove(0, 1);
        // A read's last byte asks for the value; a write's is the datum.
        if (mMcpCmd == cSRAM_WRITE)
            send(next);
        else
            sendValueRequest(next);
        break;
    }
    case 3:
        EndMemoryCycle(answer);
        break;
    default:
        break;
    }
}

// The last answer of an address cycle: keep it, then complete or open the next address's cycle.
void TransSepaWindow::EndMemoryCycle(const QByteArray &answer)
{
    collect(mReadData, answer);
    if (mMcpAddr >= mDataSize) {
        CompleteExchange();
        if (mAllowClose)
            RbPortClose(false);
    } else {
        ++mMcpAddr;
        mMcpStep = 0;
        send(mMcpCmd);
    }
}

void TransSepaWindow::Receive_ROM_READ(const QByteArray &answer)
{
    Receive_RAM_READWRITE(answer);
}

void TransSepaWindow::Receive_ROM_WRITE(const QByteArray &answer)
{
    switch (mMcpStep) {
    case 0:
        mMcpStep = 1;
        send(byteOf(mMcpCmd == cEXTROM_WRITE ? 0x0B : 0x4B));
        break;
    case 1:
        mMcpStep = 2;
        send(Module1::IntToChrLow(mMcpAddr));
        break;
    case 2:
        mMcpStep = 3;
        send(Module1::IntToChrHigh(mMcpAddr));
        break;
    case 3:
        mMcpStep = 4;
        send(mWriteData.left(1));
        break;
    case 4: {
        mMcpStep = 5;
        const QByteArray next = mWriteData.left(1);
        mWriteData.remove(0, 1);
        send(next);
        break;
    }
    case 5:
        EndMemoryCycle(answer);
        break;
    default:
        break;
    }
}

// ---- Window events ----

void TransSepaWindow::Event_Close()
{
    if (gTw == this)
        gTw = nullptr;
    RbPortClose(false);
    QCoreApplication::quit();
}

void TransSepaWindow::Event_Activate()
{
    mFoceCloseEnabled = true;
}

void TransSepaWindow::Event_Deactivate()
{
    mFoceCloseEnabled = false;
}

void TransSepaWindow::FoceClose_Action()
{
    RbPortClose(false);
    mFoceCloseVisible = false;
}

void TransSepaWindow::PrgPB_MouseDown(bool shiftHeld)
{
    if (shiftHeld)
        RbPortClose(false);
}

void TransSepaWindow::PortSetPB_Action()
{
    Module1::Prompts().showPortSettings();
}

void TransSepaWindow::MySerial_DataAvailable()
{
    SerialBackUpTimer.stop();
    DoSerialRead();
}

void TransSepaWindow::MySerial_Error(bool fatal, const QString &reason)
{
    Module1::Beep();
    SetMsg(QStringLiteral("エラーが起きました..."));
    mFoceCloseVisible = true;
    if (!fatal) {
        qCInfo(lcLink) << "port error:" << reason;
        return;
    }
    // The device is gone: writing on would go nowhere, so the next command must reopen (or
    // search again and report the port missing).
    qCWarning(lcLink) << "port lost:" << reason;
    StopLineWork();
    mExchangeWatch.Ended();
    mUnanswered = 0;
    mMySerial->close();
    healthPortClosed();
    mMcpOpen = false;
    mSerialPort.reset();
    mPortLost = true;
    Q_EMIT portLost();
}

void TransSepaWindow::CloseTransmitTimer_Action()
{
    CloseTransmitTimer.stop();
    mMySerial->setBaudRate(cBaudRate);
    mMySerial->reset();
    RbPortClose(false);
    mPrgPBVisible = false;
    mPrgST.clear();
}

void TransSepaWindow::SerialBackUpTimer_Action()
{
    DoSerialRead();
}

void TransSepaWindow::StackTimer_Action()
{
    if (!mPrgPBVisible) {
        mSameCount = 0;
        return;
    }
    if (mPrgPBValue > 0 && mPrgPBValue == mPrevProgValue) {
        ++mSameCount;
        if (mSameCount > 5) {
            mSameCount = 0;
            if (mStackCheckType == 2)
                Receive_TRANSMITION(QByteArrayLiteral("X"));
        }
    } else {
        mSameCount = 0;
    }
    mPrevProgValue = mPrgPBValue;
}

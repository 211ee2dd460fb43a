/*
 * Opens, closes and supervises the serial connection to the controller board, and keeps its status
 * text, log and running health figures. Opening takes the port name from the preferences, finds
 * the matching device, and clears what was still owed on the former connection before the first
 * command goes out. Incoming bytes reach DoSerialRead either by the port's signal or by a polling
 * timer. A normal close and a fatal port error both go through StopLineWork before the port is
 * closed, so that no timer or held-back byte acts on a line that is gone. mMcpOpen tells whether
 * the port is usable, while mSerialPort remembers the device found for the next opening.
 */
#include "TransSepaWindow.h"

#include "Module1.h"
#include "TransSepaWindowParts.h"
#include "platform/MicroClock.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortService.h"
#include "settings/PreferClass.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

Q_LOGGING_CATEGORY(lcLink, "marnook.link")

using namespace LinkParts;

namespace {

// Set at construction and put back whenever RbPortClose really closes the port, so that a rate
// changed meanwhile does not carry over.
constexpr qint32 cBaudRate = 9600;

// The dialog's explanation, and below it why the port did not open when the system says.
QString WithReason(const QString &explanation, SerialOpenFailure::Kind failure, const QString &port)
{
    const QString reason = SerialOpenFailure::Text(failure, port);
    return reason.isEmpty() ? explanation : explanation + QStringLiteral("\n\n") + reason;
}

}

// Wires the timers, the port and the exchange watch to their handlers but starts none of the
// timers.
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
    // The waits timed here are as short as cSettleMicros, 5 ms, so the timer must not be allowed
    // to drift as coarse ones may.
    mLineTimer.setTimerType(Qt::PreciseTimer);
    connect(&mLineTimer, &QTimer::timeout, this, &TransSepaWindow::LineCheck);

    gTw = this;
    InitCmd();
    mMySerial->setBaudRate(cBaudRate);
}

TransSepaWindow::~TransSepaWindow()
{
    // A link made later has put itself in gTw; only an entry that still points here may be
    // cleared.
    if (gTw == this)
        gTw = nullptr;
    CloseTransmitTimer.stop();
    DirectCommandTimer.stop();
    SerialBackUpTimer.stop();
    StackTimer.stop();
    mLineTimer.stop();
    // Disconnected before closing, so that nothing the port emits while it closes comes back into
    // a link being torn down.
    mMySerial->disconnect(this);
    mMySerial->close();
}

bool TransSepaWindow::openPort(bool quiet)
{
    // An open port is left as it is: clearing the counts further down would upset an exchange
    // under way.
    if (mMcpOpen)
        return true;
    PreferClass *prefs = Prefs();
    // Without a chosen port this fails silently even when not quiet; asking for a port is left to
    // the caller.
    if (!prefs || !prefs->mPortInfo)
        return false;
    // A copy, because mPortInfo is reset further down while the name is still needed.
    const QString wanted = prefs->mPortInfo->mName;

    // The device found last time is used again without a search as long as its name is still the
    // chosen one.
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
            // Told only after the driver names are filled in, since the signal carries mPortInfo
            // as it stands.
            notePortChoice(wanted);
            mPortLost = false;
            // The person was asked to reset the board before trying again.
            if (BoardNeedsReset())
                mBoard.BoardReset();
            mOutOfStepTold = false;
            // Answers owed on the former connection will not be matched here; left standing, these
            // counts would make the first answers of this one look late.
            mUnanswered = 0;
            mLateOwed = 0;
            // Bytes already waiting would otherwise be read as the answer to the first command.
            const QByteArray stale = mMySerial->readAll();
            if (!stale.isEmpty())
                dropInput(stale, "left on the line before it was opened");
            healthPortOpened();
            SetMsg(QStringLiteral("接続OK... ") + QString::number(mMySerial->baudRate()) + QStringLiteral(" baud"));
            return true;
        }
        // mSerialPort and the chosen port are both kept, so the next try goes straight to opening
        // the same device.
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

    // The choice stays, so a waiting loop searches for the same name again on its next try.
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

// Ends whatever could still write to the line or read from it. The held-back value request must go
// too, or a later LineCheck could send it outside its command.
void TransSepaWindow::StopLineWork()
{
    // An exchange cut short may leave part of a command on the board (across a replug too); a
    // resync under way is done again before the next command.
    AbandonExchange();
    mLineResync.Stop();
    mHeldBack.clear();
    mLineTimer.stop();
    SerialBackUpTimer.stop();
}

void TransSepaWindow::RbPortClose(bool force)
{
    // A closed or idle link has nothing to poll for.
    StopLineWork();
    StackTimer.stop();
    // Without preferences the port is closed, as if forced.
    const bool keepOpen = !force && Prefs() && Prefs()->mNotAutoDisconnect;
    if (!keepOpen) {
        mMySerial->setBaudRate(cBaudRate);
        if (mMcpOpen) {
            mMySerial->close();
            healthPortClosed();
            SetMsg(QStringLiteral("切断..."));
        }
        mMcpOpen = false;
        // Cleared only when the port really closes: on a port kept open the owed answers can still
        // arrive and must be recognised.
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
    // Empty text adds nothing, not even an end mark, so the log gets no blank entries.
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
    // On a closed port both marks stay below 0, and counting begins with the next opening.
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
    // A second close must not add the same open time again.
    if (mOpenSince < 0.0)
        return;
    // The time without answers up to the loss counts; the time the port was away does not.
    mHealth = Health();
    // Cleared only after Health() has run, because it works from both marks.
    mOpenSince = -1.0;
    mGapFrom = -1.0;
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
    // Without its own copy the link reads gPref directly, so there is nothing to bring up to date.
    if (mOwnPref)
        chosen.ApplyTo(*mOwnPref);
}

// Callers change mPortInfo first, then call this. Without an own copy the change has already been
// made in gPref and nobody needs telling.
void TransSepaWindow::notePortChoice(const QString &wanted)
{
    if (mOwnPref)
        Q_EMIT portChoiceChanged(wanted, mOwnPref->mPortInfo);
}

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
    // This read takes up the bytes the poll was waiting for.
    SerialBackUpTimer.stop();
    DoSerialRead();
}

void TransSepaWindow::MySerial_Error(bool fatal, const QString &reason)
{
    Module1::Beep();
    SetMsg(QStringLiteral("エラーが起きました..."));
    mFoceCloseVisible = true;
    // The port stays open and the exchange goes on; if its answer fails to come, mExchangeWatch
    // reports it lost.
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
    // Forgetting the device forces a new search, as it may come back under another description.
    mSerialPort.reset();
    mPortLost = true;
    // Emitted last, when the link is already closed and marked lost, so a receiver may try
    // RbPortReopen at once.
    Q_EMIT portLost();
}

void TransSepaWindow::CloseTransmitTimer_Action()
{
    // The timer repeats, so it is stopped on its first tick to act just once.
    CloseTransmitTimer.stop();
    // RbPortClose leaves the rate alone when the preferences keep the port open, so it is put back
    // here for that case as well.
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

// Notices a transfer whose progress value has stopped moving. A value of 0 never counts, so a
// transfer that has not begun is not taken for a stuck one.
void TransSepaWindow::StackTimer_Action()
{
    if (!mPrgPBVisible) {
        mSameCount = 0;
        return;
    }
    if (mPrgPBValue > 0 && mPrgPBValue == mPrevProgValue) {
        ++mSameCount;
        // At 50 ms a tick, a value first seen at one tick must be unchanged at the next six, about
        // 300 ms, before this holds. The count then starts over, so a transfer that stays stuck is
        // acted on again after six more ticks.
        if (mSameCount > 5) {
            mSameCount = 0;
            // For check type 2 an X is handed to the receiving method as if the board had sent it;
            // nothing is written to the port here. Other types only restart the count.
            if (mStackCheckType == 2)
                Receive_TRANSMITION(QByteArrayLiteral("X"));
        }
    } else {
        mSameCount = 0;
    }
    mPrevProgValue = mPrgPBValue;
}

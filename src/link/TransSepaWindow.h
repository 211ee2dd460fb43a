#pragma once

#include "AnswerPace.h"
#include "AnswerTimeout.h"
#include "BoardCommand.h"
#include "ExchangeWatch.h"
#include "LineHealth.h"
#include "LineResync.h"
#include "LinkPreferences.h"
#include "platform/SerialPortDescription.h"
#include "settings/SerialPortInfo.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class MicroClock;
class PreferClass;
class SerialPort;
class SerialPortService;

// What a terminal window offers the link: text received from the modem.
class TerminalSink
{
public:
    virtual ~TerminalSink() = default;
    virtual void ReceiveText(const QByteArray &text) = 0;
};

// The controller link: the one object through which the program talks to the board. It is never
// shown; what would be its controls is plain state here, so that callers and tests read it.
// Other parts reach it through gTw. Completion sets mMcpFinish, as callers that poll expect, and
// is also told at once by exchangeCompleted, with the time the completing answer arrived.
//
// Every byte sent is owed one byte back, and the line keeps their order. The first byte of a read
// answers the byte in flight; the rest of that read, and whatever comes while nothing is owed,
// answers nothing of the exchange and is dropped. How long answers take is learnt from the line
// (AnswerTimeout); one that does not come in that time counts as lost. An exchange that ends
// before its last answer may leave part of a command on the board; before the next command the
// link brings the board back to a known state (see BoardCommand), or, when no byte can do that
// harmlessly, sends nothing more until the board has been reset.
//
// Answers counted missing may still come, late. On a board that echoes the bytes inside a
// command, the first answer that is the echo of a byte sent since then shows that every older
// answer has come or never will (the line keeps order): bytes before it are those late answers
// and are dropped, and a value is asked for only after such an echo. A board not known to echo
// gets a long quiet instead. After the line has misbehaved (stray bytes) the byte that asks for a
// value waits for a quiet line, until the line has been clean for a while again.
//
// The link may live on a thread of its own (LinkThread); it then keeps its own copy of the
// preferences it reads, which its users hand over with each request, and tells changes to the
// chosen port by portChoiceChanged.
class TransSepaWindow : public QObject
{
    Q_OBJECT

public:
    // The most that mReadData, mInfoCtrlr and mInfoChecksum each hold, however many bytes arrive:
    // far above any real result (a whole program is 64 KiB), further bytes are dropped.
    static constexpr qsizetype cMaxCollectedBytes = 1024 * 1024;
    // The most of a modem answer held while its line end has not come; older bytes give way.
    static constexpr qsizetype cMaxModemAnswerBytes = 4096;
    // After the line misbehaved: quiet time before a byte that asks for a value, µs. Longer than
    // the stray bytes a board sends right after an answer take to come in.
    static constexpr double cSettleMicros = 5000.0;
    // An answer inside a command that comes later than the line's usual answer time times
    // cStallFactor, and later than cStallFloorMicros (all there is until the line's pace is
    // known: a slow line teaches it with the answers of a resync), stalled: a board that forgets a half-done
    // command after a pause may have forgotten it, and the rest of the command would reach it as
    // new commands (a servo channel, a position). The exchange is given up instead. The floor is
    // also the shortest pause after which the board is taken to have maybe forgotten.
    static constexpr double cStallFloorMicros = 40000.0;
    static constexpr double cStallFactor = 4.0;
    // Exchanges in a row without a stray byte after which the line is trusted again.
    static constexpr int cTrustAfterExchanges = 20;
    // Echoes in a row after which the board is known to echo the bytes inside a command: a
    // board that does not echo answers as its byte twice by chance hardly ever.
    static constexpr int cEchoesToTrust = 2;

    // Registers itself in gTw, sets the memory command strings and 9600 baud; opens no port.
    explicit TransSepaWindow(SerialPortService &ports, QObject *parent = nullptr);
    ~TransSepaWindow() override;

    // Connection
    bool RbPortOpen();
    // Opens the chosen port as RbPortOpen does, without a word to the person and keeping the
    // choice when it fails: a loop that waits for a port to come back tries every so often.
    bool RbPortReopen();
    void RbPortClose(bool force);
    void SetMsg(const QString &text);
    void SetLog(const QByteArray &text);
    void SetLog(const QByteArray &received, const QByteArray &sent);
    void EnableControllerButtons(bool enable);

    // Command framing
    void RbCmdSend(const QByteArray &command, const QByteArray &data, qint32 address);
    void RbCmdSend(const QByteArray &command, const QByteArray &data);
    void InitCmd();
    void InitPrg(bool visible);

    // Reply reception
    void DoSerialRead();
    void Receive_CONTROLER_INFORMATION(const QByteArray &answer);
    void Receive_SRAM_CHECKSUM(const QByteArray &answer);
    void Receive_PROGRAM_INFORMATION(const QByteArray &answer);
    void Receive_TRANSMITION(const QByteArray &answer);

    // Memory and servo commands
    void Cmd_SRAM_READ(qint32 address, qint32 length);
    void Cmd_INTROM_READ(qint32 address, qint32 length);
    void Cmd_EXTROM_READ(qint32 address, qint32 length);
    void Cmd_SRAM_WRITE(qint32 address, const QByteArray &data);
    void Cmd_INTROM_WRITE(qint32 address, const QByteArray &data);
    void Cmd_EXTROM_WRITE(qint32 address, const QByteArray &data);
    void Cmd_IsMOVING();
    void Cmd_PTP_SET(bool on);
    void Cmd_SPEED(qint32 value);
    void Cmd_SPEED_V(qint32 value);
    void Cmd_SERVO_POS_GET(qint32 channel);
    void Cmd_SERVO_POS_GET_GROUP(qint32 group);
    void Cmd_SERVO_POS_SET(qint32 channel, qint32 position);
    void Cmd_SERVO_SET(qint32 channel, bool on);
    void Cmd_SERVO_POS_SET(qint32 firstChannel, qint32 count, const QString &list);
    void Cmd_Excute(const QByteArray &payload, bool allowClose);
    void Receive_RAM_READWRITE(const QByteArray &answer);
    void Receive_ROM_READ(const QByteArray &answer);
    void Receive_ROM_WRITE(const QByteArray &answer);

    // Program read-out job
    void MyCmd_GET_PROGRAM_CODE();
    void Get_PROGRAM_SIZE();
    void Get_PROGRAM_CODE(qint32 size);
    void DirectCommandTimer_Action();
    // The job's steps, in mDirStep.
    static constexpr qint32 cReadSize = 0;
    static constexpr qint32 cReadCode = 1;
    static constexpr qint32 cReadDone = 2;

    // BlueSMiRF modem
    bool Change_BARDRATE();
    void Receive_BlueSMiRF_Baudrate(const QByteArray &answer);
    void Receive_TerminalCommand(const QByteArray &answer);
    void SetPortInfoHelpTag();

    // Window events
    void Event_Close();
    void Event_Activate();
    void Event_Deactivate();
    void FoceClose_Action();
    void PrgPB_MouseDown(bool shiftHeld);
    void PortSetPB_Action();
    void MySerial_DataAvailable();
    void MySerial_Error(bool fatal, const QString &reason);
    void CloseTransmitTimer_Action();
    void SerialBackUpTimer_Action();
    void StackTimer_Action();

    SerialPort &MySerial() { return *mMySerial; }

    // A command is under way: its bytes are going out, it waits for answers, or the link is
    // bringing the board back in step before sending it.
    bool ExchangePending() const;
    // The board may hold part of a command that no byte can finish harmlessly: nothing is sent
    // until the port has been opened afresh after the person was asked to reset the board.
    bool BoardNeedsReset() const { return mBoard.Needed() == BoardCommandTracker::Need::Reset; }
    // Bytes that came in during the current (or last) exchange and answered nothing of it.
    qint64 ExchangeStrays() const { return mStrays; }
    bool Careful() const { return mCleanExchanges < cTrustAfterExchanges; }
    // How late an answer inside a command may come before the exchange is given up, µs.
    double StallLimitMicros() const;
    // How long an answer may take before it counts as lost, learnt from the line, µs.
    double LostMicros() const { return mTimeout.LostMicros(); }
    const AnswerTimeout &Timeout() const { return mTimeout; }
    // The board has echoed the bytes inside its commands: a late answer can be told from an echo.
    bool BoardEchoes() const { return mBoardEchoes; }
    // Answers counted missing that may still come.
    qint64 LateOwed() const { return mLateOwed; }
    // Resync: the next byte goes out after the answer to the last, or this long without it: a
    // lost answer does not hold the sequence up, a slow line is not run over.
    double ResyncPaceMicros() const;
    // Bytes read from the board since the link was made: whether it has answered anything.
    qint64 InputBytes() const { return mInputBytes; }
    // How the line has done since ResetHealth, up to now.
    LineHealth Health() const;
    // Counts the line's health from now (a run's start).
    void ResetHealth();
    // Looks at the clock now for a held-back value request or the resync; the timer calls it,
    // and so can a test whose clock moves by hand.
    void LineCheck();

    // The preferences the link reads: its own copy when it has one (it lives on a thread of its
    // own), else the program's store gPref; null when there is none.
    PreferClass *Prefs() const;
    // Gives the link a copy of the preferences of its own, filled from gPref now.
    void UseOwnPreferences();
    // Fills the link's own copy with what the person has chosen (no effect without one).
    void SetPreferences(const LinkPreferences &chosen);
    // The read-out job without its question: the person has agreed already.
    void BeginProgramCode();
    // The read-out job's question, on the window's side; true when the person agrees.
    static bool AskToReadProgram();
    // After the read-out lost an exchange: asks again for what is still missing, the size or the
    // code from its first byte not yet read. False when the read-out is not at one of those steps.
    bool ResumeProgramCode();
    // The program's bytes read so far of its size.
    qint32 ProgramBytesRead() const;
    // Forgets a read-out cut short: nothing of it is kept.
    void DropProgramCode();

    // State (names as the rest of the program knows them)
    QByteArray mMcpCmd;
    QByteArray mMcpEcho;
    bool mMcpOpen = false;
    qint32 mMcpStep = 0;
    QByteArray mInfoCtrlr;
    QByteArray mInfoChecksum;
    qint32 mMcpAddr = 0;
    QByteArray mInfoProg;
    QByteArray mWriteData;
    QByteArray mMcpLog;
    qint32 mDataSize = 0;
    QByteArray mReadData;
    QByteArray cSRAM_READ;
    QByteArray cSRAM_WRITE;
    QByteArray cINTROM_READ;
    QByteArray cINTROM_WRITE;
    QByteArray cEXTROM_READ;
    QByteArray cEXTROM_WRITE;
    bool mAllowClose = false;
    bool mMcpFinish = false;
    QString mDirCmd;
    qint32 mDirStep = 0;
    std::optional<SerialPortDescription> mSerialPort;
    TerminalSink *mTTW = nullptr;
    qint32 mPrevProgValue = 0;
    qint32 mSameCount = 0;
    qint32 mStackCheckType = 0;
    QString mBlueSMiRFBaudrate;
    qint32 mCntCmd = 0;
    // Set when the port reported that the device is gone; cleared by the next successful open.
    bool mPortLost = false;
    // The program bytes of the last finished read-out job.
    QByteArray mProgramCode;
    // The code read before an exchange of the read-out was lost; the rest is read after it.
    QByteArray mProgramHeld;
    // Clock reading (µs) of the last read that brought bytes, taken before they were handled.
    double mLastReadMicros = 0.0;
    // The size the board declared for its program, once the read-out job has read it.
    qint32 mProgramSize = 0;
    const QByteArray &ModemAnswer() const { return mModemAnswer; }

    // What the window's controls would show.
    QString mMsgST;
    QString mPrgST;
    bool mPrgSTVisible = false;
    qint32 mPrgPBValue = 0;
    qint32 mPrgPBMaximum = 0;
    bool mPrgPBVisible = false;
    bool mFoceCloseVisible = false;
    bool mFoceCloseEnabled = true;

    QTimer CloseTransmitTimer;
    QTimer DirectCommandTimer;
    QTimer SerialBackUpTimer;
    QTimer StackTimer;
    // The one judge of "no answer": watches the exchange in progress.
    ExchangeWatch mExchangeWatch;

Q_SIGNALS:
    // The exchange in progress has completed: result is mReadData, arrivedMicros the clock
    // reading at the read that completed it. Emitted after the link has done its own part, so a
    // receiver may start the next command at once.
    void exchangeCompleted(QByteArray result, double arrivedMicros);
    // The exchange in progress made no progress for ExchangeWatch::cLostMicros; told once. The
    // link has given it up: its late answers are dropped and nothing more is sent for it.
    void exchangeLost();
    // The link will send nothing more: the board may hold part of a command that no byte can
    // finish harmlessly, or the line would not fall quiet. The person has been told to reset
    // the board.
    void boardOutOfStep();
    // The device went away (unplugged, hung up); the port has been closed.
    void portLost();
    // The read-out job has ended; mProgramCode holds the program.
    void programRead(const QByteArray &program);
    // The read-out job has ended without a program: the board sent bytes nobody asked for, so
    // what was read cannot be trusted.
    void programUnexpectedBytes();
    // The link's own copy of the chosen port changed (its driver names after an open, or none
    // after a search that did not find it): for the program's store to follow.
    // wanted: the port name the link looked for.
    void portChoiceChanged(const QString &wanted, const std::optional<SerialPortInfo> &port);

private:
    // Bytes of a command: each is owed an answer and followed on the board's side.
    void send(const QByteArray &bytes);
    // The byte whose answer is a value: on a line that has misbehaved it waits for quiet.
    void sendValueRequest(const QByteArray &bytes);
    // Modem text: answered in lines, not byte for byte.
    void sendText(const QByteArray &text);
    void writeOut(const QByteArray &bytes);
    // Step 1 of every command: the previous exchange is forgotten, completed or not.
    void ResetExchange();
    // The exchange ends before its last answer: what the board may hold is noted, later bytes
    // belong to no exchange.
    void AbandonExchange();
    // Ends the exchange, the resync and any held-back byte: the line is closing or gone.
    void StopLineWork();
    void ExchangeLost();
    // Sends the command's opening bytes (after the board is known to be in step).
    void StartCommand(const QByteArray &command, const QByteArray &data, qint32 address);
    // Brings the board back in step (sequence) or only waits for owed answers, then sends the
    // command that waits.
    void StartResync(bool sequence);
    // longQuiet: answers still missing count as lost (the long quiet passed). next: the command
    // that waited, sent now.
    void EndResync(bool longQuiet, const std::optional<LineResync::Command> &next);
    // The line did not fall quiet: the board may hold anything, nothing more is sent.
    void ResyncGaveUp();
    // Late answers at the front of a read, dropped; the rest is returned.
    QByteArray TakeLateAnswers(const QByteArray &input);
    // A command whose answers before its value can show a late answer taken for an echo: two
    // echoed bytes, not all alike.
    bool ShowsLateAnswers(const QByteArray &command, const QByteArray &data, qint32 address) const;
    // The answer now awaited is the echo of the byte in flight.
    bool EchoAwaited() const;
    // The answer inside a command was not the echo of its byte on a board that echoes: it may not
    // have the byte, so nothing more of the command is sent.
    void EchoMissing(quint8 answer);
    void notePortChoice(const QString &wanted);
    // Answers attributed in order: follows the given-up exchange's answer.
    void noteArrivals(qint64 answers);
    void SettleCheck(double now);
    void aimLineTimer(double dueMicros);
    // lineNeverQuiet: the line never fell quiet, more likely a device that is not the board.
    void OutOfStep(const QString &why, bool lineNeverQuiet = false);
    void dispatch(const QByteArray &answer);
    // The next byte of a command would reach the board too long after the last (see
    // cStallFloorMicros): the exchange is given up instead.
    void ExchangeStalled(double gapMicros);
    // Ends the exchange as lost (given up on time or on a stall), and stops sending when what the
    // board may hold cannot be finished harmlessly.
    void GiveUpExchange(const QString &outOfStepWhy);
    bool StallsBeforeSending() const;
    void dropInput(const QByteArray &bytes, const char *why);
    // quiet: RbPortReopen is trying, a failure is only logged.
    bool openPort(bool quiet);
    // Sends the status command's next payload byte from mWriteData.
    void sendNextStatusByte();
    // The SRAM, internal and external ROM reads and writes: an address and a count of bytes.
    bool IsMemoryCommand(const QByteArray &command) const;
    // The exchange in progress has its result; told to the caller when the read is handled.
    void CompleteExchange();
    void EndMemoryCycle(const QByteArray &answer);
    // Emits exchangeCompleted when the read being handled completed the exchange.
    void tellCompletion();
    // False (and the previous exchange forgotten) when a builder refuses its arguments.
    bool Accept(bool ok);
    void ProgramReadFailed();
    void advanceProgress();
    void healthPortOpened();
    void healthPortClosed();

    SerialPortService &mPorts;
    MicroClock &mClock;
    std::unique_ptr<SerialPort> mMySerial;
    // An exchange is under way: it has sent and has neither completed nor been given up.
    bool mLive = false;
    // The exchange waits for the answer to the last byte it sent.
    bool mAwaitingAnswer = false;
    // Bytes sent whose answers have not come, across exchanges: late answers are still owed.
    qint64 mUnanswered = 0;
    qint64 mStrays = 0;
    qint64 mInputBytes = 0;
    // The last byte of a command sent, whose echo is awaited inside a command.
    char mLastSent = 0;
    // How long answers take on this line; a stalled answer does not count.
    AnswerPace mPace;
    // When an answer counts as lost, learnt from the answers' times.
    AnswerTimeout mTimeout;
    // Answers counted missing after a resync that may still come, and when the newest of their
    // bytes went out.
    qint64 mLateOwed = 0;
    double mLateOwedSent = 0.0;
    int mEchoRun = 0;
    int mEchoMisses = 0;
    bool mBoardEchoes = false;
    // The exchange given up last: when its byte in flight went out, how many answers were owed
    // up to and with it, and when the last of them came (below 0 while it has not).
    struct GivenUp
    {
        double mSent = 0.0;
        qint64 mAhead = 0;
        double mAnswered = -1.0;
    };
    GivenUp mGivenUp;
    std::unique_ptr<PreferClass> mOwnPref;
    // Clock readings (µs) of the last byte in and the last byte out.
    double mLastInputMicros = 0.0;
    double mLastOutputMicros = 0.0;
    int mCleanExchanges = cTrustAfterExchanges;
    BoardCommandTracker mBoard;
    // A value request waiting for a quiet line.
    QByteArray mHeldBack;
    // The link as the resync sees it.
    class ResyncLine final : public LineResync::Line
    {
    public:
        explicit ResyncLine(TransSepaWindow &link) : mLink(link) {}
        qint64 Unanswered() const override;
        qint64 LateOwed() const override;
        double LastInputMicros() const override;
        double LastOutputMicros() const override;
        bool TimesLearnt() const override;
        double LostMicros() const override;
        double StallLimitMicros() const override;
        void WriteResyncByte(const QByteArray &byte) override;
        void AimCheck(double dueMicros) override;
        void ResyncEnded(bool longQuiet, std::optional<LineResync::Command> next) override;
        void ResyncGaveUp() override;

    private:
        TransSepaWindow &mLink;
    };
    ResyncLine mResyncLine{*this};
    // Resync under way: its bytes, its quiet, and the command that waits.
    LineResync mLineResync{mResyncLine, cSettleMicros};
    // The person has been told that the board must be reset; told once until then.
    bool mOutOfStepTold = false;
    QTimer mLineTimer;
    // Set by CompleteExchange during a read; the read tells of the completion when it ends.
    bool mCompletedInRead = false;
    // The modem's answer so far, until its line end has come.
    QByteArray mModemAnswer;
    LineHealth mHealth;
    // Clock readings (µs) since when the port is open and since the last completed exchange (or
    // the opening, or the count's start); below 0 while the port is closed.
    double mOpenSince = -1.0;
    double mGapFrom = -1.0;
};

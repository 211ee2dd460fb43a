#pragma once

#include "ExchangeWatch.h"
#include "platform/SerialPortDescription.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class MicroClock;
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
class TransSepaWindow : public QObject
{
    Q_OBJECT

public:
    // The most that mReadData, mInfoCtrlr and mInfoChecksum each hold, however many bytes arrive:
    // far above any real result (a whole program is 64 KiB), further bytes are dropped.
    static constexpr qsizetype cMaxCollectedBytes = 1024 * 1024;
    // The most of a modem answer held while its line end has not come; older bytes give way.
    static constexpr qsizetype cMaxModemAnswerBytes = 4096;

    // Registers itself in gTw, sets the memory command strings and 9600 baud; opens no port.
    explicit TransSepaWindow(SerialPortService &ports, QObject *parent = nullptr);
    ~TransSepaWindow() override;

    // Connection
    bool RbPortOpen();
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
    void exchangeCompleted(const QByteArray &result, double arrivedMicros);
    // The exchange in progress made no progress for ExchangeWatch::cLostMicros; told once.
    void exchangeLost();
    // The device went away (unplugged, hung up); the port has been closed.
    void portLost();
    // The read-out job has ended; mProgramCode holds the program.
    void programRead(const QByteArray &program);

private:
    void send(const QByteArray &bytes);
    // Step 1 of every command: the previous exchange is forgotten, completed or not.
    void ResetExchange();
    // The exchange in progress has its result; told to the caller when the read is handled.
    void CompleteExchange();
    void EndMemoryCycle(const QByteArray &answer);
    // Emits exchangeCompleted when the read being handled completed the exchange.
    void tellCompletion();
    // False (and the previous exchange forgotten) when a builder refuses its arguments.
    bool Accept(bool ok);
    void advanceProgress();

    SerialPortService &mPorts;
    MicroClock &mClock;
    std::unique_ptr<SerialPort> mMySerial;
    // The current exchange has completed: later bytes belong to no exchange.
    bool mExchangeDone = false;
    qint64 mDroppedAfterDone = 0;
    // Set by CompleteExchange during a read; the read tells of the completion when it ends.
    bool mCompletedInRead = false;
    // The modem's answer so far, until its line end has come.
    QByteArray mModemAnswer;
};

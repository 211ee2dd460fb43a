#pragma once

#include "BoardLine.h"

#include "platform/SerialPort.h"

#include <QTimer>

class SimSerialPortService;

// A serial port wired to the simulated board of its service, with the board's timing: answers
// become readable when they would have crossed a real line.
class SimSerialPort final : public SerialPort
{
    Q_OBJECT

public:
    explicit SimSerialPort(SimSerialPortService &service, QObject *parent = nullptr);

    void attach(const SerialPortDescription &port) override { mAttached = port; }
    SerialPortDescription attached() const override { return mAttached; }
    void setBaudRate(qint32 bitsPerSecond) override { mBaudRate = bitsPerSecond; }
    qint32 baudRate() const override { return mBaudRate; }
    bool open() override;
    void close() override;
    void reset() override;
    bool isOpen() const override { return mOpen; }
    void write(const QByteArray &bytes) override;
    void transmitWait() override;
    QByteArray readAll() override;
    void poll() override;

private:
    // Moves the answers that are due into the input; true when some arrived.
    bool takeDue();
    void deliver();
    void arm();

    SimSerialPortService &mService;
    SerialPortDescription mAttached;
    qint32 mBaudRate = 9600;
    bool mOpen = false;
    QList<LineByte> mInFlight;
    QByteArray mInput;
    // Due time of the hang-up, when the board will close the line; negative: none.
    double mHangUpMicros = -1.0;
    QTimer mTimer{this};
};

#pragma once

#include "platform/SerialPort.h"
#include "platform/SerialPortService.h"

#include <QList>
#include <QSet>

#include <functional>

// An in-memory serial port for unit tests of the code above the port service. What is written
// is recorded; answers come from a responder or from inject(), delivered through the event loop.
class FakeSerialPort final : public SerialPort
{
public:
    using Responder = std::function<QByteArray(const QByteArray &written)>;

    explicit FakeSerialPort(class FakeSerialPortService &service);
    ~FakeSerialPort() override;

    void attach(const SerialPortDescription &port) override { mAttached = port; }
    SerialPortDescription attached() const override { return mAttached; }
    void setBaudRate(qint32 bitsPerSecond) override { mBaudRate = bitsPerSecond; }
    qint32 baudRate() const override { return mBaudRate; }
    bool open() override;
    SerialOpenFailure::Kind openFailure() const override { return mOpenFailure; }
    void close() override { mOpen = false; }
    void reset() override { mInput.clear(); ++mResetCount; }
    bool isOpen() const override { return mOpen; }
    void write(const QByteArray &bytes) override;
    void transmitWait() override { ++mTransmitWaits; }
    QByteArray readAll() override;
    void poll() override { ++mPollCount; }

    // Queues bytes as if the board had sent them and raises dataAvailable later.
    void inject(const QByteArray &bytes);
    // Queues bytes without raising dataAvailable (an answer whose event is late).
    void injectSilently(const QByteArray &bytes) { mInput += bytes; }
    void raiseError(bool fatal) { Q_EMIT errorOccurred(fatal, QStringLiteral("fake error")); }

    QByteArray mWritten;
    QList<QByteArray> mWrites;
    int mTransmitWaits = 0;
    int mPollCount = 0;
    int mResetCount = 0;

private:
    FakeSerialPortService &mService;
    SerialPortDescription mAttached;
    qint32 mBaudRate = 9600;
    bool mOpen = false;
    SerialOpenFailure::Kind mOpenFailure = SerialOpenFailure::cNone;
    QByteArray mInput;
};

class FakeSerialPortService final : public SerialPortService
{
public:
    int portCount() const override { return int(mPorts.size()); }
    SerialPortDescription portAt(int index) const override { return mPorts.value(index); }
    std::unique_ptr<SerialPort> createPort() override;

    QList<SerialPortDescription> mPorts;
    // Names of ports that refuse to open, and the reason they give.
    QSet<QString> mUnopenable;
    SerialOpenFailure::Kind mOpenFailure = SerialOpenFailure::cOther;
    // Answers every write of every port, when set.
    FakeSerialPort::Responder mResponder;
    // The port controls alive now, newest last.
    QList<FakeSerialPort *> mCreated;
    int mOpenCount = 0;
};

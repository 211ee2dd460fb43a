#pragma once

#include "SerialOpenFailure.h"
#include "SerialPortDescription.h"

#include <QByteArray>
#include <QObject>

// The serial port control the link talks through. Bytes go both ways raw, never through a
// text encoding. Both signals are delivered through the event loop.
class SerialPort : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SerialPort() override = default;

    virtual void attach(const SerialPortDescription &port) = 0;
    virtual SerialPortDescription attached() const = 0;

    virtual void setBaudRate(qint32 bitsPerSecond) = 0;
    virtual qint32 baudRate() const = 0;

    // Opens the attached port at the current rate, 8N1, no flow control. True when open.
    virtual bool open() = 0;
    // Why the last open() failed; cNone when it did not, or when nothing is known.
    virtual SerialOpenFailure::Kind openFailure() const { return SerialOpenFailure::cNone; }
    virtual void close() = 0;
    // Drops whatever is queued in either direction.
    virtual void reset() = 0;
    virtual bool isOpen() const = 0;

    virtual void write(const QByteArray &bytes) = 0;
    // Blocks until every written byte has left (or the port failed).
    virtual void transmitWait() = 0;
    // Everything received since the last read; empty when nothing came.
    virtual QByteArray readAll() = 0;
    // Looks at the input now and raises dataAvailable for bytes already received.
    virtual void poll() = 0;
    // Since the last open: what the person is to be told when the port is a USB adapter that
    // holds answers back (its latency timer); empty when it does not.
    virtual QString latencyNote() const { return {}; }

Q_SIGNALS:
    void dataAvailable();
    // fatal: the device is gone (unplugged, line hung up); the port cannot be used any more.
    void errorOccurred(bool fatal, const QString &reason);
};

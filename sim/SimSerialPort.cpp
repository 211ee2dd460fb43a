/*
 * Hands each written byte to the service's board line at once and gets the answer bytes back
 * stamped with due times. They wait in mInFlight until the board's clock reaches those times, then
 * move to mInput, which readAll() empties. A single-shot timer, armed by write() and again by
 * deliver(), wakes the port for the next due byte or hang-up.
 */
#include "SimSerialPort.h"

#include "SimSerialPortService.h"

#include <QLoggingCategory>
#include <QThread>

#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcSimPort, "marnook.sim.port")

SimSerialPort::SimSerialPort(SimSerialPortService &service, QObject *parent)
    : SerialPort(parent)
    , mService(service)
{
    mTimer.setSingleShot(true);
    mTimer.setTimerType(Qt::PreciseTimer);
    connect(&mTimer, &QTimer::timeout, this, &SimSerialPort::deliver);
}

bool SimSerialPort::open()
{
    if (mOpen)
        return true;
    if (mAttached.mName != SimSerialPortService::portName() || mService.line().hungUp())
        return false;
    mOpen = true;
    return true;
}

void SimSerialPort::close()
{
    mOpen = false;
    reset();
}

void SimSerialPort::reset()
{
    mInFlight.clear();
    mInput.clear();
    mTimer.stop();
}

void SimSerialPort::write(const QByteArray &bytes)
{
    if (!mOpen) {
        qCWarning(lcSimPort) << "write on a closed port dropped" << bytes.size() << "bytes";
        return;
    }
    for (char c : bytes) {
        const double now = mService.nowMicros();
        mService.record({now, true, quint8(c)});
        const LineReply reply = mService.line().receive(quint8(c), now);
        for (const LineByte &b : reply.mBytes) {
            // Logged now but stamped with the due time, which may still lie ahead.
            mService.record({b.mDueMicros, false, b.mByte});
            mInFlight.append(b);
        }
        // The hang-up waits for the last answer byte, or strikes at once when there is no answer.
        if (reply.mHangUp)
            mHangUpMicros = reply.mBytes.isEmpty() ? now : reply.mBytes.last().mDueMicros;
    }
    arm();
}

void SimSerialPort::transmitWait()
{
    const double left = mService.line().receiveDoneMicros() - mService.nowMicros();
    if (left > 0)
        QThread::usleep(static_cast<unsigned long>(std::ceil(left)));
}

QByteArray SimSerialPort::readAll()
{
    takeDue();
    return std::exchange(mInput, {});
}

void SimSerialPort::poll()
{
    takeDue();
    // Queued, so that listeners run after poll() has returned to its caller.
    if (!mInput.isEmpty())
        QMetaObject::invokeMethod(this, &SerialPort::dataAvailable, Qt::QueuedConnection);
}

bool SimSerialPort::takeDue()
{
    const double now = mService.nowMicros();
    bool arrived = false;
    // Stops at the first byte not yet due, so bytes keep their order.
    while (!mInFlight.isEmpty() && mInFlight.first().mDueMicros <= now) {
        mInput.append(char(mInFlight.takeFirst().mByte));
        arrived = true;
    }
    return arrived;
}

void SimSerialPort::deliver()
{
    if (!mOpen)
        return;
    const bool arrived = takeDue();
    if (mHangUpMicros >= 0 && mInFlight.isEmpty() && mService.nowMicros() >= mHangUpMicros) {
        mHangUpMicros = -1.0;
        if (arrived)
            Q_EMIT dataAvailable();
        // Closed only after dataAvailable, so a listener can read the last bytes from an open
        // port.
        mOpen = false;
        mInFlight.clear();
        Q_EMIT errorOccurred(true, QStringLiteral("the board hung up the line"));
        return;
    }
    if (arrived)
        Q_EMIT dataAvailable();
    arm();
}

void SimSerialPort::arm()
{
    double due = -1.0;
    if (!mInFlight.isEmpty())
        due = mInFlight.first().mDueMicros;
    else if (mHangUpMicros >= 0)
        due = mHangUpMicros;
    if (due < 0)
        return;
    const double left = due - mService.nowMicros();
    // Rounded up to whole milliseconds so as not to wake early: 1200 µs left gives 2 ms.
    mTimer.start(left <= 0 ? 0 : int(std::ceil(left / 1000.0)));
}

/*
 * Keeps written bytes for the test to inspect and plays back answers from memory; a port enters
 * itself in its service's list and leaves it when destroyed, so the service must outlive its
 * ports.
 */
#include "FakeSerialPort.h"

#include <QTimer>

FakeSerialPort::FakeSerialPort(FakeSerialPortService &service) : mService(service)
{
    mService.mCreated.append(this);
}

FakeSerialPort::~FakeSerialPort()
{
    mService.mCreated.removeAll(this);
}

bool FakeSerialPort::open()
{
    mOpenFailure = SerialOpenFailure::cNone;
    if (mService.mUnopenable.contains(mAttached.mName)) {
        mOpenFailure = mService.mOpenFailure;
        return false;
    }
    mOpen = true;
    ++mService.mOpenCount;
    return true;
}

void FakeSerialPort::write(const QByteArray &bytes)
{
    if (!mOpen)
        return;
    mWritten += bytes;
    mWrites.append(bytes);
    if (mService.mResponder) {
        const QByteArray answer = mService.mResponder(bytes);
        if (!answer.isEmpty())
            inject(answer);
    }
}

QByteArray FakeSerialPort::readAll()
{
    QByteArray bytes;
    bytes.swap(mInput);
    return bytes;
}

void FakeSerialPort::inject(const QByteArray &bytes)
{
    mInput += bytes;
    // Raised from the event loop, so a caller of write() has returned before its answer is
    // announced; a port destroyed earlier raises nothing.
    QTimer::singleShot(0, this, [this] { Q_EMIT dataAvailable(); });
}

std::unique_ptr<SerialPort> FakeSerialPortService::createPort()
{
    return std::make_unique<FakeSerialPort>(*this);
}

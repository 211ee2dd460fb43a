/*
 * Shows two port services as one list and hands out ports that find their service only when
 * attached. portAt gives the system's ports first, then a single entry for the extra service while
 * it has a port. createPort makes a RoutingSerialPort; its attach compares the name with the extra
 * name, creates the real port from the matching service and from then on passes calls to it. The
 * services are held by reference, so they must outlive the combined service, and that must outlive
 * its ports.
 */
#include "CombinedSerialPortService.h"

#include "SerialPort.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCombinedPorts, "marnook.serial.combined")

namespace {

// A port control that becomes a port of one service or the other when it learns its name.
class RoutingSerialPort final : public SerialPort
{
public:
    explicit RoutingSerialPort(CombinedSerialPortService &service) : mService(service) {}

    void attach(const SerialPortDescription &port) override
    {
        // The inner port is replaced only when the service changes; another port of the same
        // service is attached on the existing one.
        const bool extra = mService.isExtra(port);
        if (!mInner || extra != mInnerIsExtra) {
            if (mInner) {
                // Cut off before the close, so that nothing the old port emits while closing
                // reaches this port's listeners.
                mInner->disconnect(this);
                mInner->close();
            }
            mInner = extra ? mService.extra().createPort() : mService.system().createPort();
            mInnerIsExtra = extra;
            // A rate set before the first attach, or on the port just replaced, carries over.
            mInner->setBaudRate(mBaudRate);
            connect(mInner.get(), &SerialPort::dataAvailable, this, &SerialPort::dataAvailable);
            connect(mInner.get(), &SerialPort::errorOccurred, this, &SerialPort::errorOccurred);
        }
        // Keeps the description the caller passed, so attached() gives the listed name even when
        // the inner port goes by another.
        mAttached = port;
        // The simulated board answers to its own name; the rest of the program knows only ours.
        mInner->attach(extra && mService.extra().portCount() > 0 ? mService.extra().portAt(0) : port);
    }
    SerialPortDescription attached() const override { return mAttached; }

    void setBaudRate(qint32 bitsPerSecond) override
    {
        mBaudRate = bitsPerSecond;
        if (mInner)
            mInner->setBaudRate(bitsPerSecond);
    }
    qint32 baudRate() const override { return mInner ? mInner->baudRate() : mBaudRate; }

    bool open() override
    {
        if (!mInner) {
            // openFailure answers cNone in this case, as there is no inner port to ask.
            qCInfo(lcCombinedPorts) << "open before attach";
            return false;
        }
        return mInner->open();
    }
    SerialOpenFailure::Kind openFailure() const override
    {
        return mInner ? mInner->openFailure() : SerialOpenFailure::cNone;
    }
    void close() override
    {
        if (mInner)
            mInner->close();
    }
    void reset() override
    {
        if (mInner)
            mInner->reset();
    }
    bool isOpen() const override { return mInner && mInner->isOpen(); }
    void write(const QByteArray &bytes) override
    {
        if (mInner)
            mInner->write(bytes);
    }
    void transmitWait() override
    {
        if (mInner)
            mInner->transmitWait();
    }
    QByteArray readAll() override { return mInner ? mInner->readAll() : QByteArray(); }
    QString latencyNote() const override { return mInner ? mInner->latencyNote() : QString(); }
    void poll() override
    {
        if (mInner)
            mInner->poll();
    }

private:
    CombinedSerialPortService &mService;
    std::unique_ptr<SerialPort> mInner;
    // Means nothing while mInner is null.
    bool mInnerIsExtra = false;
    SerialPortDescription mAttached;
    qint32 mBaudRate = 9600;
};

}

CombinedSerialPortService::CombinedSerialPortService(SerialPortService &system, SerialPortService &extra,
                                                     const QString &extraName)
    : mSystem(system), mExtra(extra), mExtraName(extraName)
{
}

int CombinedSerialPortService::portCount() const
{
    // The extra service counts once however many ports it has: 3 system ports and 2 extra ones
    // make 4.
    return mSystem.portCount() + (mExtra.portCount() > 0 ? 1 : 0);
}

SerialPortDescription CombinedSerialPortService::portAt(int index) const
{
    const int systemCount = mSystem.portCount();
    if (index >= 0 && index < systemCount)
        return mSystem.portAt(index);
    // With 3 system ports, 0 to 2 are theirs and 3 is the extra entry; any other index, negative
    // ones included, gives an empty description.
    if (index == systemCount && mExtra.portCount() > 0)
        return extraPort();
    return {};
}

std::unique_ptr<SerialPort> CombinedSerialPortService::createPort()
{
    return std::make_unique<RoutingSerialPort>(*this);
}

void CombinedSerialPortService::addNamedPath(const QString &path)
{
    // The extra name stands for the extra service's entry, so the system's service is not told of
    // it as a path.
    if (path != mExtraName)
        mSystem.addNamedPath(path);
}

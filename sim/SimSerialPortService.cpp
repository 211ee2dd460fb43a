/*
 * Lists one simulated port, at index 0, and makes ports that share this service's board and clock.
 * The log is filtered by direction to give either side's bytes in recorded order.
 */
#include "SimSerialPortService.h"

#include "SimSerialPort.h"

QString SimSerialPortService::portName()
{
    return QStringLiteral("MarnookSim");
}

SimSerialPortService::SimSerialPortService(const BoardOptions &options)
    : mLine(options)
{
}

SerialPortDescription SimSerialPortService::portAt(int index) const
{
    if (index != 0)
        return {};
    return {portName(), portName(), portName()};
}

std::unique_ptr<SerialPort> SimSerialPortService::createPort()
{
    // The port keeps a reference to this service, which must outlive it.
    return std::make_unique<SimSerialPort>(*this);
}

QByteArray SimSerialPortService::hostBytes() const
{
    QByteArray out;
    for (const SimLogEntry &e : mLog)
        if (e.mFromHost)
            out.append(char(e.mByte));
    return out;
}

QByteArray SimSerialPortService::boardBytes() const
{
    QByteArray out;
    for (const SimLogEntry &e : mLog)
        if (!e.mFromHost)
            out.append(char(e.mByte));
    return out;
}

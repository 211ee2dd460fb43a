/*
 * Lists the serial ports and wraps QSerialPort as the program's port control. ports() joins the
 * system's enumeration with the paths given to addNamedPath, and portCount and portAt each build
 * that list afresh. A port from createPort is attached, then opened; dataAvailable announces
 * received bytes and readAll fetches them. Errors pass through onError, which closes the port
 * itself when the line is gone and keeps the unread bytes for the next readAll.
 */
#include "QtSerialPortService.h"

#include "LatencyTimer.h"
#include "LowLatencyLine.h"
#include "SerialPort.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>

#include <utility>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

Q_LOGGING_CATEGORY(lcSerial, "marnook.serial")

namespace {

// A byte at 9600 baud takes about a millisecond; a wait far beyond that means the line is stuck.
constexpr int cTransmitWaitMs = 2000;

class QtSerialPort final : public SerialPort
{
public:
    QtSerialPort()
    {
        connect(&mPort, &QSerialPort::readyRead, this, [this] {
            if (!mPolling)
                Q_EMIT dataAvailable();
        });
        connect(&mPort, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
    }
    ~QtSerialPort() override { close(); }

    void attach(const SerialPortDescription &port) override
    {
        mAttached = port;
        // A name that is a path opens as is; a system port opens by its device file.
        const QString location = port.mInputDriverName.startsWith(u'/') ? port.mInputDriverName : port.mName;
        mPort.setPortName(location);
        // For ttyUSB0 this gives /dev/ttyUSB0; a location that begins with a slash is kept whole.
        // Look and LatencyTimer::Note are given this full path.
        mDevicePath = location.startsWith(u'/') ? location : QStringLiteral("/dev/") + location;
    }
    SerialPortDescription attached() const override { return mAttached; }

    void setBaudRate(qint32 bitsPerSecond) override { mPort.setBaudRate(bitsPerSecond); }
    qint32 baudRate() const override { return mPort.baudRate(); }

    bool open() override
    {
        if (mPort.isOpen())
            return true;
        mLeftOver.clear();
        // A failed open is told by the return value and openFailure(), so onError stays quiet
        // until the error has been cleared below.
        mOpening = true;
        mOpenFailure = SerialOpenFailure::cNone;
        bool ok = mPort.open(QIODevice::ReadWrite);
        // Must run before clearError, which would wipe the error that Classify is given.
        if (!ok)
            mOpenFailure = SerialOpenFailure::Classify(SerialOpenFailure::Look(mDevicePath), portError(mPort.error()));
        if (ok) {
            ok = mPort.setDataBits(QSerialPort::Data8) && mPort.setParity(QSerialPort::NoParity)
                && mPort.setStopBits(QSerialPort::OneStop) && mPort.setFlowControl(QSerialPort::NoFlowControl);
            if (ok) {
                mPort.setDataTerminalReady(false);
                mLowLatency.Engage(int(mPort.handle()));
                mLatencyNote = LatencyTimer::Note(mDevicePath, mLowLatency.IsOn(), LatencyTimer::SystemRoot());
            } else {
                // A device that opens but refuses the 8N1 settings counts as not serial and is not
                // left open.
                mPort.close();
                mOpenFailure = SerialOpenFailure::cNotSerial;
            }
        }
        if (!ok)
            qCInfo(lcSerial) << "cannot open" << mPort.portName() << mPort.errorString();
        mPort.clearError();
        mOpening = false;
        return ok;
    }
    SerialOpenFailure::Kind openFailure() const override { return mOpenFailure; }
    QString latencyNote() const override { return mLatencyNote; }
    void close() override
    {
        if (mPort.isOpen()) {
            mLowLatency.Release(int(mPort.handle()));
            mPort.close();
        }
        mLeftOver.clear();
        mPort.clearError();
    }
    void reset() override
    {
        if (mPort.isOpen())
            mPort.clear();
    }
    bool isOpen() const override { return mPort.isOpen(); }

    void write(const QByteArray &bytes) override
    {
        if (mPort.isOpen())
            mPort.write(bytes);
    }
    void transmitWait() override
    {
        // waitForBytesWritten returns after any progress, so it is repeated until the queue is
        // empty. The limit holds for each wait, not for the whole: a long write that keeps moving
        // may take more than 2000 ms.
        while (mPort.isOpen() && mPort.bytesToWrite() > 0) {
            if (!mPort.waitForBytesWritten(cTransmitWaitMs))
                break;
        }
    }
    QByteArray readAll() override
    {
        // Bytes kept by onError are older than anything in the port, so they come first, and they
        // can be read although the port is closed.
        QByteArray bytes = std::exchange(mLeftOver, QByteArray());
        if (mPort.isOpen())
            bytes += mPort.readAll();
        return bytes;
    }
    void poll() override
    {
        if (!mPort.isOpen())
            return;
        // Pull in what the system holds without re-entering the reader, then tell it later.
        mPolling = true;
        mPort.waitForReadyRead(0);
        mPolling = false;
        // The wait may have raised an error that made onError close the port, hence the second
        // look at isOpen. The timer is bound to this object, so it does not fire once the object
        // is destroyed.
        if (mPort.isOpen() && mPort.bytesAvailable() > 0)
            QTimer::singleShot(0, this, [this] { Q_EMIT dataAvailable(); });
    }

private:
    static SerialOpenFailure::PortError portError(QSerialPort::SerialPortError error)
    {
        switch (error) {
        case QSerialPort::DeviceNotFoundError:
            return SerialOpenFailure::PortError::cNotFound;
        case QSerialPort::PermissionError:
            return SerialOpenFailure::PortError::cPermission;
        default:
            return SerialOpenFailure::PortError::cOther;
        }
    }

    void onError(QSerialPort::SerialPortError error)
    {
        // clearError itself raises errorOccurred with NoError, and a wait that runs out raises
        // TimeoutError; neither is a failure of the port.
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || mOpening)
            return;
        // A read or write error alone may pass, so it is fatal only when lineIsGone confirms it.
        const bool fatal = error == QSerialPort::ResourceError || error == QSerialPort::DeviceNotFoundError
            || ((error == QSerialPort::ReadError || error == QSerialPort::WriteError) && lineIsGone());
        const QString reason = mPort.errorString();
        mPort.clearError();
        qCWarning(lcSerial) << "port error" << error << reason << (fatal ? "(line gone)" : "");
        // A hung-up line stays readable for ever; left open it would report the same error
        // again on every turn of the event loop.
        if (fatal && mPort.isOpen()) {
            // What was taken in before the line went (an answer whose event is still to come)
            // is handed over first, not thrown away with the port.
            mLeftOver += mPort.readAll();
            mLowLatency.Release(int(mPort.handle()));
            mPort.close();
            // Raised before errorOccurred, so that a listener can read the last answer before it
            // learns that the line is gone.
            if (!mLeftOver.isEmpty())
                Q_EMIT dataAvailable();
        }
        Q_EMIT errorOccurred(fatal, reason);
    }

    // A hang-up (the far end of a pseudo-terminal closed, a modem dropped) shows up as a failed
    // read rather than as a resource error; the descriptor then reports the hang-up itself.
    bool lineIsGone()
    {
        if (!mPort.isOpen())
            return true;
        if (!QFileInfo::exists(mPort.portName()) && !QFileInfo::exists(QStringLiteral("/dev/") + mPort.portName()))
            return true;
#ifdef Q_OS_UNIX
        // The system reports a hang-up or an error whether asked for or not; the zero timeout
        // keeps this check from blocking.
        pollfd fd{int(mPort.handle()), POLLIN, 0};
        if (::poll(&fd, 1, 0) == 1 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return true;
#endif
        return false;
    }

    QSerialPort mPort;
    LowLatencyLine mLowLatency;
    SerialPortDescription mAttached;
    QString mDevicePath;
    SerialOpenFailure::Kind mOpenFailure = SerialOpenFailure::cNone;
    QString mLatencyNote;
    // Bytes taken in before a hang-up closed the port, until read.
    QByteArray mLeftOver;
    bool mPolling = false;
    bool mOpening = false;
};

SerialPortDescription describe(const QSerialPortInfo &info)
{
    return {info.portName(), info.systemLocation(), info.systemLocation()};
}

}

QList<SerialPortDescription> QtSerialPortService::ports() const
{
    QList<SerialPortDescription> result;
    QSet<QString> locations;
    const auto available = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : available) {
        result.append(describe(info));
        locations.insert(info.systemLocation());
    }
    // Copied under the lock, so that the file checks below run without holding up addNamedPath.
    const QStringList named = [this] {
        const QMutexLocker lock(&mMutex);
        return mNamedPaths;
    }();
    for (const QString &path : named) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        // A by-id link that leads to /dev/ttyUSB0 is skipped when the system already lists
        // /dev/ttyUSB0.
        if (!QFileInfo::exists(path) || locations.contains(path) || locations.contains(canonical))
            continue;
        result.append({path, path, path});
        locations.insert(path);
    }
    return result;
}

int QtSerialPortService::portCount() const
{
    return int(ports().size());
}

SerialPortDescription QtSerialPortService::portAt(int index) const
{
    const auto list = ports();
    // The list is built anew, so a port unplugged since portCount can leave index past its end;
    // the result is then a null description.
    return index >= 0 && index < list.size() ? list.at(index) : SerialPortDescription{};
}

std::unique_ptr<SerialPort> QtSerialPortService::createPort()
{
    return std::make_unique<QtSerialPort>();
}

void QtSerialPortService::addNamedPath(const QString &path)
{
    const QMutexLocker lock(&mMutex);
    // Whether the path exists is not asked here but at each listing, so a path may be named before
    // its device appears.
    if (path.isEmpty() || mNamedPathSet.contains(path))
        return;
    mNamedPathSet.insert(path);
    mNamedPaths.append(path);
}

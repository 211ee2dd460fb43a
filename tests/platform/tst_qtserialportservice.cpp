#include "platform/LowLatencyLine.h"
#include "platform/QtSerialPortService.h"
#include "platform/SerialPort.h"

#include <QFile>
#include <QScopeGuard>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Generous: the machine may be slow and busy, and every wait ends as soon as its condition holds.
constexpr int cWaitMs = 10000;

QByteArray allByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// The far end of a real serial line: the test holds the master side of a pseudo-terminal and the
// port under test opens the slave device by its path.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        mMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (mMaster < 0 || ::grantpt(mMaster) != 0 || ::unlockpt(mMaster) != 0)
            return;
        if (const char *name = ::ptsname(mMaster))
            mSlavePath = QString::fromLocal8Bit(name);
    }
    ~PseudoTerminal() { hangUp(); }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return mMaster >= 0 && !mSlavePath.isEmpty(); }
    QString slavePath() const { return mSlavePath; }

    bool send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(mMaster, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // What the port sent, once count bytes have come (or less when the wait runs out).
    QByteArray receive(qsizetype count)
    {
        QByteArray bytes;
        while (bytes.size() < count) {
            pollfd fd{mMaster, POLLIN, 0};
            if (::poll(&fd, 1, cWaitMs) <= 0)
                break;
            char buffer[512];
            const ssize_t n = ::read(mMaster, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
        return bytes;
    }

    void hangUp()
    {
        if (mMaster >= 0)
            ::close(mMaster);
        mMaster = -1;
    }

private:
    int mMaster = -1;
    QString mSlavePath;
};

// A second descriptor on the slave, opened before the port locks it, to look at the line's
// settings and at input waiting in the system without taking it.
class SlaveProbe
{
public:
    explicit SlaveProbe(const QString &path) : mFd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~SlaveProbe()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    SlaveProbe(const SlaveProbe &) = delete;
    SlaveProbe &operator=(const SlaveProbe &) = delete;

    bool isValid() const { return mFd >= 0; }
    bool settings(termios &out) const { return ::tcgetattr(mFd, &out) == 0; }
    bool waitForInput() const
    {
        pollfd fd{mFd, POLLIN, 0};
        return ::poll(&fd, 1, cWaitMs) == 1 && (fd.revents & POLLIN);
    }

private:
    int mFd = -1;
};

SerialPortDescription pathDescription(const QString &path)
{
    return {path, path, path};
}

}

// The kernel's side of the low-latency request, as a USB adapter's driver would answer it.
class RecordingFlags final : public LowLatencyLine::Access
{
public:
    int ReadFlags(int fd, int &flags) override
    {
        mReadFds << fd;
        flags = mFlags;
        return mReadError;
    }
    int WriteFlags(int fd, int flags) override
    {
        mWrites << qMakePair(fd, flags);
        if (mWriteError == 0)
            mFlags = flags;
        return mWriteError;
    }

    int mFlags = 0x1000;
    int mReadError = 0;
    int mWriteError = 0;
    QList<int> mReadFds;
    QList<QPair<int, int>> mWrites;
};

class TestQtSerialPortService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SerialPort> openPort(const QString &path)
    {
        auto port = mService.createPort();
        port->attach(pathDescription(path));
        port->setBaudRate(9600);
        if (!port->open())
            return nullptr;
        return port;
    }

    QtSerialPortService mService;

private Q_SLOTS:
    void opensAt9600With8N1()
    {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        SlaveProbe probe(terminal.slavePath());
        QVERIFY(probe.isValid());

        const auto port = openPort(terminal.slavePath());
        QVERIFY(port);
        QVERIFY(port->isOpen());
        QCOMPARE(port->baudRate(), 9600);
        QCOMPARE(port->attached(), pathDescription(terminal.slavePath()));

        termios line{};
        QVERIFY(probe.settings(line));
        QCOMPARE(cfgetospeed(&line), speed_t(B9600));
        QCOMPARE(cfgetispeed(&line), speed_t(B9600));
        QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
        QCOMPARE(line.c_iflag & (IXON | IXOFF | ISTRIP | ICRNL | INLCR | IGNCR), tcflag_t(0));
        QCOMPARE(line.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
        QCOMPARE(line.c_oflag & OPOST, tcflag_t(0));

        port->close();
        QVERIFY(!port->isOpen());
        // Opening again after a close works: the link opens and closes around every job.
        QVERIFY(port->open());
    }

    // The request is made once per open and undone at close; where the device has no such mode or
    // refuses it, the port opens and works all the same.
    void lowLatencyLine_data()
    {
        QTest::addColumn<int>("readError");
        QTest::addColumn<int>("writeError");
        QTest::addColumn<int>("writes");
        QTest::newRow("adapter with the mode") << 0 << 0 << 2;
        QTest::newRow("not a serial driver") << ENOTTY << 0 << 0;
        QTest::newRow("refused") << 0 << EPERM << 1;
    }
    void lowLatencyLine()
    {
        QFETCH(int, readError);
        QFETCH(int, writeError);
        QFETCH(int, writes);
        RecordingFlags kernel;
        kernel.mReadError = readError;
        kernel.mWriteError = writeError;
        LowLatencyLine::SetAccess(&kernel);
        const auto restore = qScopeGuard([] { LowLatencyLine::SetAccess(nullptr); });

        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        const auto port = openPort(terminal.slavePath());
        QVERIFY(port);
        QCOMPARE(kernel.mReadFds.size(), 1);
        if (writes > 0) {
            QCOMPARE(kernel.mWrites.first().first, kernel.mReadFds.first());
            QCOMPARE(kernel.mWrites.first().second, 0x1000 | LowLatencyLine::LowLatencyFlag());
        }
        port->write(QByteArray("Z", 1));
        port->transmitWait();
        QCOMPARE(terminal.receive(1), QByteArray("\x5A", 1));

        port->close();
        QCOMPARE(kernel.mWrites.size(), writes);
        if (writes == 2)
            QCOMPARE(kernel.mWrites.last(), qMakePair(kernel.mReadFds.first(), 0x1000));
        QCOMPARE(kernel.mReadFds.size(), 1);
    }

    void lowLatencyOnARealPseudoTerminal()
    {
        // A pseudo-terminal has no such mode: asked for real, it still opens and carries bytes.
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        const auto port = openPort(terminal.slavePath());
        QVERIFY(port);
        QByteArray received;
        connect(port.get(), &SerialPort::dataAvailable, this, [&] { received += port->readAll(); });
        QVERIFY(terminal.send(QByteArray("\xA5", 1)));
        QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("\xA5", 1), cWaitMs);
    }

    void openFailsQuietlyForMissingDevice()
    {
        QTemporaryDir dir;
        auto port = mService.createPort();
        QSignalSpy errors(port.get(), &SerialPort::errorOccurred);
        port->attach(pathDescription(dir.filePath(QStringLiteral("no-such-tty"))));
        port->setBaudRate(9600);
        QVERIFY(!port->open());
        QVERIFY(!port->isOpen());
        QCOMPARE(port->readAll(), QByteArray());
        // The caller reports the failure; the error event is for ports that were working.
        QCoreApplication::processEvents();
        QCOMPARE(errors.size(), 0);
    }

    // Which of the ways a port fails to open the person is told of, on real devices.
    void openFailureSaysWhy_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("failure");
        QTest::newRow("missing") << QStringLiteral("missing") << int(SerialOpenFailure::cNotFound);
        QTest::newRow("a plain file") << QStringLiteral("file") << int(SerialOpenFailure::cNotSerial);
        QTest::newRow("held by another port control") << QStringLiteral("held") << int(SerialOpenFailure::cBusy);
    }
    void openFailureSaysWhy()
    {
        QFETCH(QString, device);
        QFETCH(int, failure);
        QTemporaryDir dir;
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        QString path = dir.filePath(QStringLiteral("no-such-tty"));
        auto holder = mService.createPort();
        if (device == u"file") {
            path = dir.filePath(QStringLiteral("plain"));
            QFile plain(path);
            QVERIFY(plain.open(QIODevice::WriteOnly));
        } else if (device == u"held") {
            path = terminal.slavePath();
            holder->attach(pathDescription(path));
            QVERIFY(holder->open());
        }
        auto port = mService.createPort();
        port->attach(pathDescription(path));
        QVERIFY(!port->open());
        QCOMPARE(int(port->openFailure()), failure);

        if (device == u"held") {
            holder->close();
            QVERIFY(port->open());
            QCOMPARE(int(port->openFailure()), int(SerialOpenFailure::cNone));
        }
    }

    // The port control's "permission" is a held port or a missing right; the device tells which.
    void openFailureKinds_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("accessible");
        QTest::addColumn<bool>("characterDevice");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("failure");
        const int notFound = int(SerialOpenFailure::PortError::cNotFound);
        const int permission = int(SerialOpenFailure::PortError::cPermission);
        const int other = int(SerialOpenFailure::PortError::cOther);
        QTest::newRow("gone") << false << false << false << other << int(SerialOpenFailure::cNotFound);
        QTest::newRow("said missing") << true << true << true << notFound << int(SerialOpenFailure::cNotFound);
        QTest::newRow("not in dialout") << true << false << true << permission << int(SerialOpenFailure::cNoPermission);
        QTest::newRow("held elsewhere") << true << true << true << permission << int(SerialOpenFailure::cBusy);
        QTest::newRow("a file") << true << true << false << other << int(SerialOpenFailure::cNotSerial);
        QTest::newRow("refused otherwise") << true << true << true << other << int(SerialOpenFailure::cOther);
    }
    void openFailureKinds()
    {
        QFETCH(bool, exists);
        QFETCH(bool, accessible);
        QFETCH(bool, characterDevice);
        QFETCH(int, error);
        QFETCH(int, failure);
        const SerialOpenFailure::Device device{exists, accessible, characterDevice};
        QCOMPARE(int(SerialOpenFailure::Classify(device, SerialOpenFailure::PortError(error))), failure);
    }

    void everyByteValuePassesUnchangedBothWays()
    {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        const auto port = openPort(terminal.slavePath());
        QVERIFY(port);
        const QByteArray all = allByteValues();

        port->write(all);
        port->transmitWait();
        QCOMPARE(terminal.receive(all.size()), all);

        QByteArray received;
        connect(port.get(), &SerialPort::dataAvailable, this, [&] { received += port->readAll(); });
        QVERIFY(terminal.send(all));
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), all.size(), cWaitMs);
        QCOMPARE(received, all);
        QCOMPARE(port->readAll(), QByteArray());
    }

    void readAllTwiceGivesEmptySecondTime()
    {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        const auto port = openPort(terminal.slavePath());
        QVERIFY(port);
        QSignalSpy available(port.get(), &SerialPort::dataAvailable);

        QVERIFY(terminal.send(QByteArray("\x80\x00\xff", 3)));
        QVERIFY(available.wait(cWaitMs));
        QByteArray first = port->readAll();
        // The system may hand over the bytes in more than one piece.
        while (first.size() < 3 && available.wait(cWaitMs))
            first += port->readAll();
        QCOMPARE(first, QByteArray("\x80\x00\xff", 3));
        QCOMPARE(port->readAll(), QByteArray());
    }

    void pollRaisesDataAvailableForBytesAlreadyThere()
    {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        SlaveProbe probe(terminal.slavePath());
        QVERIFY(probe.isValid());
        const auto port = openPort(terminal.slavePath());
        QVERIFY(port);

        // Bytes waiting in the system while no event has been handled yet.
        QVERIFY(terminal.send("A"));
        QVERIFY(probe.waitForInput());
        QSignalSpy first(port.get(), &SerialPort::dataAvailable);
        port->poll();
        // Taken in at once, before the event loop turns; the event follows.
        QCOMPARE(port->readAll(), QByteArray("A"));
        QVERIFY(first.wait(cWaitMs));

        // Bytes whose event went by before anyone listened: the event does not come again by
        // itself, poll raises it.
        {
            QSignalSpy missed(port.get(), &SerialPort::dataAvailable);
            QVERIFY(terminal.send("B"));
            QVERIFY(missed.wait(cWaitMs));
        }
        QSignalSpy late(port.get(), &SerialPort::dataAvailable);
        port->poll();
        QVERIFY(late.wait(cWaitMs));
        QCOMPARE(port->readAll(), QByteArray("B"));

        // Nothing there: poll raises nothing.
        QSignalSpy idle(port.get(), &SerialPort::dataAvailable);
        port->poll();
        QCoreApplication::processEvents();
        QCOMPARE(idle.size(), 0);
    }

    void hangUpRaisesFatalError()
    {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        const auto port = openPort(terminal.slavePath());
        QVERIFY(port);
        QSignalSpy errors(port.get(), &SerialPort::errorOccurred);

        terminal.hangUp();
        QVERIFY(errors.wait(cWaitMs));
        QCOMPARE(errors.first().at(0).toBool(), true);
        QVERIFY(!errors.first().at(1).toString().isEmpty());

        // A dead line reports once; it does not flood the event loop with the same error.
        // A hung-up descriptor is ready on every turn of the loop, so a few turns would show it.
        QSignalSpy more(port.get(), &SerialPort::errorOccurred);
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(more.size(), 0);
        QVERIFY(!port->isOpen());
        port->write("x");
        port->transmitWait();
        QCOMPARE(port->readAll(), QByteArray());
    }

    // An answer taken in from the system just before the line hangs up is the board's last word:
    // it is handed over before the error, not thrown away with the closed port.
    void bytesTakenBeforeAHangUpAreKept()
    {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        SlaveProbe probe(terminal.slavePath());
        QVERIFY(probe.isValid());
        const auto port = openPort(terminal.slavePath());
        QVERIFY(port);
        QList<QByteArray> events;
        QObject::connect(port.get(), &SerialPort::dataAvailable, port.get(), [&] { events << "data:" + port->readAll(); });
        QObject::connect(port.get(), &SerialPort::errorOccurred, port.get(), [&](bool fatal) { events << (fatal ? "gone" : "error"); });

        QVERIFY(terminal.send("Z"));
        QVERIFY(probe.waitForInput());
        // Taken in, its event still to come, when the line goes.
        port->poll();
        terminal.hangUp();
        port->poll();
        QTRY_VERIFY_WITH_TIMEOUT(events.contains("gone"), cWaitMs);
        QCOMPARE(events.value(0), QByteArray("data:Z"));
        QCOMPARE(events.value(1), QByteArray("gone"));
    }

    void namedPathIsListedWhileItExists()
    {
        QtSerialPortService service;
        const int systemCount = service.portCount();
        const auto system = QSerialPortInfo::availablePorts();
        QCOMPARE(systemCount, int(system.size()));
        for (int i = 0; i < systemCount; ++i)
            QCOMPARE(service.portAt(i).mInputDriverName, system.at(i).systemLocation());

        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        QTemporaryDir dir;
        // Named through a link of its own: a closed terminal's number may be taken at once by
        // another program's terminal, but a removed link is gone for sure.
        const QString path = dir.filePath(QStringLiteral("board"));
        QVERIFY(QFile::link(terminal.slavePath(), path));

        service.addNamedPath(QString());
        service.addNamedPath(dir.filePath(QStringLiteral("gone")));
        QCOMPARE(service.portCount(), systemCount);

        service.addNamedPath(path);
        service.addNamedPath(path);
        QCOMPARE(service.portCount(), systemCount + 1);
        QCOMPARE(service.portAt(systemCount), pathDescription(path));
        QCOMPARE(service.portAt(systemCount + 1), SerialPortDescription{});
        QCOMPARE(service.portAt(-1), SerialPortDescription{});

        // Opening what the list gives works, as the link does it.
        auto port = service.createPort();
        port->attach(service.portAt(systemCount));
        port->setBaudRate(9600);
        QVERIFY(port->open());
        port->close();

        QVERIFY(QFile::remove(path));
        QCOMPARE(service.portCount(), systemCount);

        if (system.isEmpty())
            return;
        // A system port named again, by its path or through a link to it, is not listed twice.
        const QString location = system.first().systemLocation();
        const QString link = dir.filePath(QStringLiteral("by-id-link"));
        QVERIFY(QFile::link(location, link));
        service.addNamedPath(location);
        service.addNamedPath(link);
        QCOMPARE(service.portCount(), systemCount);
    }
};

QTEST_GUILESS_MAIN(TestQtSerialPortService)
#include "tst_qtserialportservice.moc"

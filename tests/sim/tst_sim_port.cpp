/*
 * Drives the simulated board through the SerialPort interface, as a host program would. A
 * SimSerialPortService hands out the ports, keeps the board with its memory, and records the bytes
 * of both directions. Ports must be attached to a description and then opened; answers are
 * announced by dataAvailable from the event loop and fetched with readAll. Unlike a test that
 * passes times in as numbers, these tests run on the real clock.
 */
#include "SimSerialPort.h"
#include "SimSerialPortService.h"

#include <QtTest>

namespace {

BoardOptions fast()
{
    BoardOptions o;
    o.mFast = true;
    return o;
}

// Creates and attaches only; despite the name, the caller still has to call open().
std::unique_ptr<SerialPort> openPort(SimSerialPortService &service)
{
    auto port = service.createPort();
    port->attach(service.portAt(0));
    return port;
}

// Lock-step: each byte waits for its answer, taken through dataAvailable as the link does.
QByteArray exchange(SerialPort &port, const QByteArray &bytes)
{
    QSignalSpy spy(&port, &SerialPort::dataAvailable);
    QByteArray answers;
    for (char b : bytes) {
        port.write(QByteArray(1, b));
        port.transmitWait();
        QByteArray answer;
        while (answer.isEmpty()) {
            // QSignalSpy::wait counts only signals raised after it is called, so the port must
            // announce an answer from the event loop and not from inside write(). After 5 s of
            // silence the answers so far are returned, and the caller's comparison shows where it
            // stopped.
            if (!spy.wait(5000))
                return answers;
            answer = port.readAll();
        }
        answers += answer;
    }
    return answers;
}

}

class TestSimPort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsOnePort();
    void exchanges_data();
    void exchanges();
    void answersWaitForTheirTime();
    void boardOutlivesItsPorts();
    void hangUp();
};

void TestSimPort::listsOnePort()
{
    SimSerialPortService service;
    QCOMPARE(service.portCount(), 1);
    const SerialPortDescription d = service.portAt(0);
    QCOMPARE(d.mName, SimSerialPortService::portName());
    QVERIFY(service.portAt(1).isNull());

    auto port = service.createPort();
    port->attach({QStringLiteral("/dev/ttyS0"), {}, {}});
    // A name the service does not offer can be attached, but opening it fails; the same port
    // object works once it is given the right description.
    QVERIFY(!port->open());
    port->attach(d);
    QVERIFY(port->open());
    QVERIFY(port->isOpen());
}

void TestSimPort::exchanges_data()
{
    QTest::addColumn<bool>("isFast");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("board");
    const QByteArray read = QByteArray::fromHex("F7400100F7410100E20500");
    const QByteArray answers = QByteArray::fromHex("F74001A0F74101A1E20580");
    QTest::newRow("fast") << true << read << answers;
    // Both rows expect the same bytes; here the eleven bytes also take their turns of about 2.6 ms
    // each.
    QTest::newRow("real timing") << false << read << answers;
}

void TestSimPort::exchanges()
{
    QFETCH(bool, isFast);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, board);
    BoardOptions o;
    o.mFast = isFast;
    SimSerialPortService service(o);
    auto port = openPort(service);
    QVERIFY(port->open());
    QCOMPARE(exchange(*port, host).toHex(' '), board.toHex(' '));
    // The service's own record must agree with what went through the port.
    QCOMPARE(service.hostBytes(), host);
    QCOMPARE(service.boardBytes(), board);
    // Nothing more to read, and polling then raises nothing.
    QSignalSpy spy(port.get(), &SerialPort::dataAvailable);
    QVERIFY(port->readAll().isEmpty());
    port->poll();
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
}

void TestSimPort::answersWaitForTheirTime()
{
    BoardOptions o = fast();
    // Far beyond anything a slow machine needs between two lines of code.
    o.mLateMicros = 60e6;
    SimSerialPortService service(o);
    auto port = openPort(service);
    QVERIFY(port->open());
    port->write(QByteArray::fromHex("F3"));
    port->transmitWait();
    QSignalSpy spy(port.get(), &SerialPort::dataAvailable);
    port->poll();
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
    QVERIFY(port->readAll().isEmpty());
    // The board has already answered and the service has recorded it, although the port holds the
    // byte back. Its log entry bears the due time, 60 s after the first entry.
    QCOMPARE(service.boardBytes(), QByteArray::fromHex("F3"));
    QVERIFY(service.log().last().mMicros >= service.log().first().mMicros + 60e6);
    // Closes with an answer still outstanding.
    port->close();
}

void TestSimPort::boardOutlivesItsPorts()
{
    SimSerialPortService service(fast());
    {
        auto port = openPort(service);
        QVERIFY(port->open());
        QCOMPARE(exchange(*port, QByteArray::fromHex("F8000277")), QByteArray::fromHex("F8000277"));
        // Closing and reopening must not reset the board: the 77 written to SRAM 0200 is still
        // there.
        port->close();
        QVERIFY(port->open());
        QCOMPARE(exchange(*port, QByteArray::fromHex("F7000200")), QByteArray::fromHex("F7000277"));
    }
    // The first port is destroyed by now, so the value can only come from the board that the
    // service keeps.
    auto other = openPort(service);
    QVERIFY(other->open());
    QCOMPARE(exchange(*other, QByteArray::fromHex("F7000200")), QByteArray::fromHex("F7000277"));
}

void TestSimPort::hangUp()
{
    BoardOptions o = fast();
    o.mHangUpAfter = 1;
    SimSerialPortService service(o);
    auto port = openPort(service);
    QVERIFY(port->open());
    // Set up before the exchange, since the hang-up may be reported while exchange() is still
    // waiting.
    QSignalSpy errors(port.get(), &SerialPort::errorOccurred);
    QCOMPARE(exchange(*port, QByteArray::fromHex("F3")), QByteArray::fromHex("F3"));
    // The answer arrives first and the error may follow later, so this keeps the event loop
    // running until it does.
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 10000);
    QCOMPARE(errors.first().first().toBool(), true);
    QVERIFY(!port->isOpen());
    // The port has closed itself, and opening it again straight away is refused.
    QVERIFY(!port->open());
}

QTEST_GUILESS_MAIN(TestSimPort)
#include "tst_sim_port.moc"

// The USB adapter's latency timer, read from a folder laid out as sysfs: the person is told once
// when the timer holds answers back and the line's low-latency mode is not on.

#include "FileBytes.h"

#include "platform/LatencyTimer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each row gives the bytes of the timer file, whether low-latency mode is on, and the exact text
// expected back. note() builds a fresh device tree in a temporary folder and passes its own sys
// folder to LatencyTimer::Note, so no adapter has to be plugged in.
class TestLatencyTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void note_data();
    void note();
};

void TestLatencyTimer::note_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QByteArray>("timer");
    QTest::addColumn<bool>("lowLatencyOn");
    QTest::addColumn<QString>("said");

    // Relative to dev/, and it must stay the same as the link name that note() creates, or this
    // row would ask about a path that does not exist.
    const QString byId = QStringLiteral("serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    // Shared by the first two rows: asked by the link's name, the note must still name ttyUSB3,
    // since the command needs the name under sysfs.
    const QString told = QStringLiteral("USB シリアル変換器 ttyUSB3 のレイテンシタイマーが 16 ms です（低レイテンシモードにできませんでした）。"
                                        "応答が 1 バイトごとに最大 16 ms 遅れ、取得が遅くなります。次のコマンドで 1 ms にできます:\n"
                                        "echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB3/latency_timer");
    QTest::newRow("FTDI default, mode refused") << QStringLiteral("ttyUSB3") << QByteArray("16\n") << false << told;
    QTest::newRow("named by its by-id link") << byId << QByteArray("16\n") << false << told;
    QTest::newRow("low-latency mode on") << QStringLiteral("ttyUSB3") << QByteArray("16\n") << true << QString();
    QTest::newRow("timer at 1 ms") << QStringLiteral("ttyUSB3") << QByteArray("1\n") << false << QString();
    // The smallest value that is reported: 1 ms stays silent, 2 ms is told, with the number taken
    // from the file.
    QTest::newRow("timer at 2 ms")
        << QStringLiteral("ttyUSB3") << QByteArray("2\n") << false
        << QStringLiteral("USB シリアル変換器 ttyUSB3 のレイテンシタイマーが 2 ms です（低レイテンシモードにできませんでした）。"
                          "応答が 1 バイトごとに最大 2 ms 遅れ、取得が遅くなります。次のコマンドで 1 ms にできます:\n"
                          "echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB3/latency_timer");
    // Empty bytes make note() leave the timer file out altogether, rather than write an empty one.
    QTest::newRow("no timer (a pseudo-terminal, another driver)") << QStringLiteral("ttyUSB3") << QByteArray() << false << QString();
    QTest::newRow("not a number") << QStringLiteral("ttyUSB3") << QByteArray("fast\n") << false << QString();
}

void TestLatencyTimer::note()
{
    QFETCH(QString, device);
    QFETCH(QByteArray, timer);
    QFETCH(bool, lowLatencyOn);
    QTemporaryDir root;
    QDir folder(root.path());
    // /dev/ttyUSB3 and its by-id link; /sys/class/tty/ttyUSB3/device/latency_timer.
    QVERIFY(folder.mkpath(QStringLiteral("dev/serial/by-id")));
    // A plain empty file is enough here, as the link only needs a target to resolve to.
    WriteFileBytes(folder.filePath(QStringLiteral("dev/ttyUSB3")), QByteArray());
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("dev/ttyUSB3")),
                        folder.filePath(QStringLiteral("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"))));
    QVERIFY(folder.mkpath(QStringLiteral("sys/class/tty/ttyUSB3/device")));
    if (!timer.isEmpty())
        WriteFileBytes(folder.filePath(QStringLiteral("sys/class/tty/ttyUSB3/device/latency_timer")), timer);

    const QString sysfs = folder.filePath(QStringLiteral("sys"));
    QTEST(LatencyTimer::Note(folder.filePath(QStringLiteral("dev/") + device), lowLatencyOn, sysfs), "said");
}

QTEST_GUILESS_MAIN(TestLatencyTimer)
#include "tst_latency_timer.moc"

/*
 * Runs the whole application against a simulated board and checks that its port is listed, reached
 * by name, sampled from and kept out of the preference file. runUntilARunEnds() enters the
 * application's event loop, calls the test's function once the main window is visible, and closes
 * that window after a run has produced samples. Dialogs opened on the way are answered through
 * whenModal(). The tests share gPref, the preference file in a temporary home and the registered
 * port service, all of which init() resets.
 */
#include "ModalWatch.h"
#include "settings/PortSettingWindow.h"
#include "acquisition/ADINControlWindow.h"
#include "app/App.h"
#include "DemoBoard.h"
#include "HomeFolder.h"
#include "app/MainFrame.h"
#include "link/TransSepaWindow.h"
#include "platform/QtSerialPortService.h"
#include "platform/SerialPort.h"
#include "settings/PreferClass.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

QList<SerialPortDescription> listed(const SerialPortService &service)
{
    QList<SerialPortDescription> ports;
    for (int i = 0; i < service.portCount(); ++i)
        ports << service.portAt(i);
    return ports;
}

// The folder depends on the home directory, so initTestCase() must redirect that before this path
// is used to delete anything.
QString prefFile()
{
    return PreferClass::GetPreferFolder(QStringLiteral("Marnook")) + QStringLiteral("/Marnook.Pref");
}

// Runs the program: atMain once the main window is up, then until a run has taken samples and
// stopped, when the window is closed. 99 when that does not come within two minutes.
int runUntilARunEnds(App &app, const std::function<void(ADINControlWindow &window)> &atMain)
{
    auto *poll = new QTimer(&app);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [&] {
        if (!app.MainWindow() || !app.MainWindow()->isVisible())
            return;
        // Stopped before the call so that atMain runs once and not again at each later tick.
        poll->stop();
        atMain(*app.AcquisitionWindow());
    });
    poll->start();
    // Lives on the stack until Exec() returns. If no run ends within 120000 ms, it makes Exec()
    // return 99, and the test fails on the status and does not hang.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    bound.start(120000);
    auto *done = new QTimer(&app);
    done->setInterval(5);
    QObject::connect(done, &QTimer::timeout, done, [&] {
        const ADINControlWindow *window = app.AcquisitionWindow();
        // Not running is also true before the run has started. Requiring at least one sample as
        // well keeps the window from being closed too early.
        if (window && !window->run().IsRunning() && window->run().mData.UBound() > 0)
            app.MainWindow()->close();
    });
    done->start();
    return app.Exec();
}

}

class TestAppDemo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void listsTheSimulatorAfterTheSystemPorts();
    void portMadeBeforeAttachRoutesByName();
    void demoStartAcquiresFromTheSimulator();
    void chosenPortIsKept();
    void settingsCancelledKeepTheDemoBoard();

private:
    QTemporaryDir mHome;
};

void TestAppDemo::initTestCase()
{
    QVERIFY(UseHome(mHome));
    // Makes sure the path lies in the temporary home, since init() deletes the file there before
    // every test.
    QVERIFY(prefFile().startsWith(mHome.path()));
}

void TestAppDemo::init()
{
    gPref = nullptr;
    QFile::remove(prefFile());
    // With no service registered the platform falls back to the system's ports, which the first
    // test relies on.
    Platform::setSerialPortService(nullptr);
}

void TestAppDemo::listsTheSimulatorAfterTheSystemPorts()
{
    const QList<SerialPortDescription> system = listed(QtSerialPortService());
    // Without the demo board the list is exactly the system's.
    QCOMPARE(listed(Platform::serialPortService()), system);
    {
        // The demo port is listed only while this object exists; the check after the block expects
        // the plain system list again.
        DemoBoard demo;
        const QList<SerialPortDescription> withDemo = listed(Platform::serialPortService());
        QCOMPARE(withDemo.size(), system.size() + 1);
        QCOMPARE(withDemo.mid(0, system.size()), system);
        const QString name = QStringLiteral("MR-C3024 シミュレーター (デモ)");
        QCOMPARE(withDemo.last(), SerialPortDescription({name, name, name}));
        // The size is one past the last index. With two system ports the list has three entries, 0
        // to 2, and portAt(3) must give an empty description.
        QCOMPARE(Platform::serialPortService().portAt(int(withDemo.size())), SerialPortDescription());
    }
    QCOMPARE(listed(Platform::serialPortService()), system);
}

void TestAppDemo::portMadeBeforeAttachRoutesByName()
{
    DemoBoard demo;
    std::unique_ptr<SerialPort> port = Platform::serialPortService().createPort();
    // A port that has not been attached has no name to route by, so opening it must fail.
    QVERIFY(!port->open());
    port->attach(demo.Port());
    QCOMPARE(port->attached(), demo.Port());
    QVERIFY(port->open());
    // AD 5 answers 128: the bytes reached the simulated board and its answers came back.
    port->write(QByteArray("\xE2\x05\x00", 3));
    port->transmitWait();
    QByteArray answer;
    // The condition is evaluated again at each poll and appends whatever has arrived, so an answer
    // split over several reads is still collected. The value is the third byte.
    QTRY_VERIFY_WITH_TIMEOUT((answer += port->readAll()).size() >= 3, 10000);
    QCOMPARE(quint8(answer.at(2)), quint8(128));
    QCOMPARE(demo.Board().hostBytes(), QByteArray("\xE2\x05\x00", 3));

    // Attached to a system path the control no longer reaches the board.
    port->attach({QStringLiteral("/dev/marnook-no-such-port"), QStringLiteral("/dev/marnook-no-such-port"),
                  QStringLiteral("/dev/marnook-no-such-port")});
    // Attaching to another name closes the port that was open on the board.
    QVERIFY(!port->isOpen());
    QVERIFY(!port->open());
}

void TestAppDemo::demoStartAcquiresFromTheSimulator()
{
    DemoBoard demo;
    App app;
    // Has to come before Exec(), since the port is expected to be chosen by the time the main
    // window is up.
    app.UseDemoBoard(&demo);

    QString chosenAtMain;
    QByteArray savedAtMain;
    const int status = runUntilARunEnds(app, [&](ADINControlWindow &window) {
        // Copied while the program runs, before the acquisition starts, so the later checks see
        // the state at start-up.
        chosenAtMain = gPref && gPref->mPortInfo ? gPref->mPortInfo->mName : QString();
        QFile file(prefFile());
        if (file.open(QIODevice::ReadOnly))
            savedAtMain = file.readAll();
        window.EditField1->setText(QStringLiteral("0"));
        // Asks for five samples, the count the checks below expect.
        window.EditField3->setText(QStringLiteral("5"));
        window.AcquisitionPB->click();
    });
    // 0 means the window was closed after a run; the time limit would have given 99.
    QCOMPARE(status, 0);
    ADINControlWindow *window = app.AcquisitionWindow();

    QCOMPARE(chosenAtMain, DemoBoard::PortName());
    // Chosen in memory only: the file on disk knows nothing of the simulator.
    QVERIFY(!savedAtMain.contains(DemoBoard::PortName().toUtf8()));
    QVERIFY(window);
    const ADINDataArray &data = window->run().mData;
    QCOMPARE(data.UBound(), qint64(5));
    // Each sample is the value the board put last on the line for its request.
    const QByteArray board = demo.Board().boardBytes();
    // One three-byte request goes out per sample, so five samples make 15 bytes, and the answers
    // have the same length.
    QCOMPARE(demo.Board().hostBytes(), QByteArray("\xE2\x00\x00", 3).repeated(5));
    QCOMPARE(board.size(), qsizetype(15));
    // Samples count from 1 and bytes from 0. Sample 1 is compared with byte 2 and sample 5 with
    // byte 14, the last of the 15.
    for (qint64 i = 1; i <= 5; ++i)
        QCOMPARE(data[i].mValue, quint8(board.at(3 * (i - 1) + 2)));
}

void TestAppDemo::chosenPortIsKept()
{
    DemoBoard demo;
    PreferClass pref{QString()};
    SerialPortInfo chosen;
    chosen.mName = QStringLiteral("/dev/ttyUSB0");
    pref.mPortInfo = chosen;
    // Preselecting fills in the demo port only when none is chosen, so the first call must leave
    // the existing choice and the second, after the reset, must set it.
    demo.PreselectPort(pref);
    QCOMPARE(pref.mPortInfo->mName, QStringLiteral("/dev/ttyUSB0"));
    pref.mPortInfo.reset();
    demo.PreselectPort(pref);
    QCOMPARE(pref.mPortInfo->mName, DemoBoard::PortName());
}

void TestAppDemo::settingsCancelledKeepTheDemoBoard()
{
    DemoBoard demo;
    App app;
    app.UseDemoBoard(&demo);

    QString chosenAfterCancel;
    bool cancelled = false;
    const int status = runUntilARunEnds(app, [&](ADINControlWindow &window) {
        // 設定 → 通信設定... shows the demo board; Escape leaves it as Cancel does.
        whenModal<PortSettingWindow>([&](PortSettingWindow *dialog) {
            cancelled = dialog->PortPM->currentText() == DemoBoard::PortName();
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
        });
        // The dialog runs inside trigger(), so whenModal() has to be set up beforehand, and the
        // next line already sees the result of the cancel.
        app.MenuBar()->Item(QStringLiteral("SettingPortSetting"))->trigger();
        chosenAfterCancel = gPref && gPref->mPortInfo ? gPref->mPortInfo->mName : QString();
        // The start asks for no port again: a dialog would hold the run until the bound.
        window.EditField1->setText(QStringLiteral("0"));
        window.EditField3->setText(QStringLiteral("3"));
        window.AcquisitionPB->click();
    });
    QCOMPARE(status, 0);
    ADINControlWindow *window = app.AcquisitionWindow();

    // Stays false if the dialog never appeared or showed another port, so this also proves that
    // the Escape was sent to the right dialog.
    QVERIFY(cancelled);
    QCOMPARE(chosenAfterCancel, DemoBoard::PortName());
    QCOMPARE(window->run().mData.UBound(), qint64(3));
}

QTEST_MAIN(TestAppDemo)
#include "tst_app_demo.moc"

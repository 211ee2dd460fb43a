#include "AcquisitionTestSupport.h"

#include "BoardSimProcess.h"
#include "ResyncLog.h"
#include "acquisition/ADINControlWindow.h"
#include "link/BoardCommand.h"
#include "OnLink.h"
#include "link/TransSepaWindow.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortService.h"
#include "results/ResultViews.h"
#include "settings/PortSettingWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/resource.h>

namespace {

const QString cStart = QStringLiteral("取得開始");
const QString cStop = QStringLiteral("ストップ");
// Generous bounds: the conditions, not these, end the waits.
constexpr int cRunTimeoutMs = 60000;

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QList<quint8> samples(const AcquisitionRun &engine)
{
    QList<quint8> values;
    for (qint64 i = 1; i <= engine.mData.UBound(); ++i)
        values.append(engine.mData[i].mValue);
    return values;
}

}

class TestAcquisitionWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void settingsPanel();
    void fullRun_data();
    void fullRun();
    void runWithoutStopCount();
    void faultsNeverMixValuesUp_data();
    void faultsNeverMixValuesUp();
    void hangUpStopsTheRun();
    void noAnswerAtAll();
    void silenceIsShownAndTheLastRunGoesAtStart();
    void closingDuringARun();
    void floodingBoard();

private:
    // The person answers the settings dialog with the simulator's path.
    void answerDialogWith(const QString &path)
    {
        mEnv->mPrompts.mOnPortSettings = [this, path] {
            PortSettingWindow dialog(mWindow.get());
            QTimer::singleShot(0, &dialog, [&dialog, path] {
                dialog.PortPM->setEditText(path);
                dialog.OkPB->click();
            });
            dialog.ShowModal();
        };
    }
    void setUpRun(int targetRow, const QString &interval, int stopRow)
    {
        mWindow->TargetPM->setCurrentIndex(targetRow);
        mWindow->EditField1->setText(interval);
        mWindow->PopupMenu3->setCurrentIndex(stopRow);
    }
    void checkIdle()
    {
        QCOMPARE(mWindow->AcquisitionPB->text(), cStart);
        QVERIFY(mWindow->SettingCV->isEnabled());
        QVERIFY(!mWindow->ResultGB->isEnabled());
        QVERIFY(mWindow->CmdPB->isHidden());
        QVERIFY(!mWindow->run().IsRunning());
    }

    std::unique_ptr<AcquisitionTestEnvironment> mEnv;
    // The link on a thread of its own, as the program has it.
    std::unique_ptr<LinkThread> mLinkThread;
    std::unique_ptr<ADINControlWindow> mWindow;
};

void TestAcquisitionWindow::init()
{
    mEnv = std::make_unique<AcquisitionTestEnvironment>();
    mLinkThread = std::make_unique<LinkThread>(Platform::serialPortService());
    mWindow = std::make_unique<ADINControlWindow>();
    mWindow->show();
}

void TestAcquisitionWindow::cleanup()
{
    mWindow.reset();
    mLinkThread.reset();
    mEnv.reset();
}

void TestAcquisitionWindow::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");   // in the window
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("SettingCV") << "SettingCV" << QRect(0, 0, 220, 141) << "" << "" << true;
    QTest::newRow("StaticText1") << "StaticText1" << QRect(5, 10, 90, 20) << "SettingCV" << "取得データ: " << true;
    QTest::newRow("TargetPM") << "TargetPM" << QRect(100, 6, 110, 20) << "SettingCV" << "AD 0" << true;
    QTest::newRow("AddressST") << "AddressST" << QRect(18, 35, 90, 20) << "SettingCV" << "アドレス:" << false;
    QTest::newRow("AddressEF") << "AddressEF" << QRect(113, 33, 52, 22) << "SettingCV" << "0x0530" << false;
    QTest::newRow("AddressUD") << "AddressUD" << QRect(169, 33, 13, 23) << "SettingCV" << "" << false;
    QTest::newRow("AddressPM") << "AddressPM" << QRect(190, 33, 20, 20) << "SettingCV" << "" << false;
    QTest::newRow("StaticText2") << "StaticText2" << QRect(5, 83, 120, 20) << "SettingCV" << "インターバル (ms): " << true;
    QTest::newRow("EditField1") << "EditField1" << QRect(130, 80, 52, 22) << "SettingCV" << "500" << true;
    QTest::newRow("PopupMenu1") << "PopupMenu1" << QRect(190, 81, 20, 20) << "SettingCV" << "" << true;
    QTest::newRow("StaticText4") << "StaticText4" << QRect(5, 114, 120, 20) << "SettingCV" << "自動停止 (回数): " << true;
    QTest::newRow("EditField3") << "EditField3" << QRect(130, 111, 52, 22) << "SettingCV" << "しない" << true;
    QTest::newRow("PopupMenu3") << "PopupMenu3" << QRect(190, 112, 20, 20) << "SettingCV" << "" << true;
    QTest::newRow("ResultGB") << "ResultGB" << QRect(10, 146, 200, 55) << "" << "" << false;
    QTest::newRow("ResultST") << "ResultST" << QRect(20, 155, 180, 20) << "ResultGB" << "" << false;
    QTest::newRow("CmdPB") << "CmdPB" << QRect(20, 181, 180, 16) << "ResultGB" << "" << false;
    QTest::newRow("AcquisitionPB") << "AcquisitionPB" << QRect(117, 296, 100, 20) << "" << "取得開始" << true;
    QTest::newRow("ShowAdCB") << "ShowAdCB" << QRect(4, 298, 108, 20) << "" << "取得同時表示" << true;
    QTest::newRow("Separator1") << "Separator1" << QRect(225, 5, 6, 319) << "" << "" << true;
    QTest::newRow("SensitiveSD") << "SensitiveSD" << QRect(5, -50, 100, 16) << "" << "" << true;
}

void TestAcquisitionWindow::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, parentName);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);

    ADINControlWindow &w = *mWindow;
    QCOMPARE(w.windowTitle(), QStringLiteral("コントローラーデータ取得"));
    QCOMPARE(w.size(), QSize(525, 329));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    auto *control = w.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(QRect(control->mapTo(&w, QPoint(0, 0)), control->size()), geometry);
    QCOMPARE(control->parentWidget()->objectName(), parentName);
    QCOMPARE(control->isEnabled(), enabled);
    QString text;
    if (auto *label = qobject_cast<QLabel *>(control))
        text = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        text = button->text();
    else if (auto *edit = qobject_cast<QLineEdit *>(control))
        text = edit->text();
    else if (auto *menu = qobject_cast<QComboBox *>(control))
        text = menu->currentText();
    QCOMPARE(text, caption);
}

void TestAcquisitionWindow::settingsPanel()
{
    ADINControlWindow &w = *mWindow;
    const AcquisitionRun &e = w.run();
    QCOMPARE(e.mCmd, QByteArray("\xE2\x00\x00", 3));
    QVERIFY(e.mControllerData);
    QCOMPARE(e.mInterval, 500000.0);
    QCOMPARE(e.mTotal, AcquisitionRun::cNoAutoStop);
    QVERIFY(w.CmdPB->isHidden());
    QVERIFY(w.ShowAdCB->isChecked());
    QCOMPARE(w.SensitiveSD->value(), 10);
    QCOMPARE(w.SensitiveSD->minimum(), 1);
    QCOMPARE(w.SensitiveSD->maximum(), 100);
    QCOMPARE(w.SensitiveSD->pageStep(), 20);
    QVERIFY(!w.SensitiveSD->hasTracking());

    // The list and its separators.
    QCOMPARE(w.TargetPM->count(), 100);
    QCOMPARE(w.TargetPM->itemText(99), QStringLiteral("IN 63"));
    auto *rows = qobject_cast<QStandardItemModel *>(w.TargetPM->model());
    QVERIFY(rows);
    for (int separator : {8, 26, 35}) {
        QVERIFY(!(rows->item(separator)->flags() & Qt::ItemIsEnabled));
        w.TargetPM->setCurrentIndex(7);
        w.TargetPM->setCurrentIndex(separator);
        QCOMPARE(w.TargetPM->currentIndex(), 7);
        QCOMPARE(e.mCmd, QByteArray("\xE2\x07\x00", 3));
    }
    w.TargetPM->setCurrentIndex(99);
    QCOMPARE(e.mCmd, QByteArray("\xE0\x40\x00", 3));
    QCOMPARE(e.mMaxValue, 1);

    // The typed address: only its row lets the field be used.
    w.TargetPM->setCurrentIndex(9);
    QVERIFY(!e.mControllerData);
    QCOMPARE(e.mAddress, 320);
    w.TargetPM->setCurrentIndex(25);
    QCOMPARE(e.mAddress, 0x0530);
    for (QWidget *control : {static_cast<QWidget *>(w.AddressEF), static_cast<QWidget *>(w.AddressST),
                             w.AddressUD, static_cast<QWidget *>(w.AddressPM)})
        QVERIFY(control->isEnabled());
    w.AddressEF->setText(QStringLiteral("0x00FF"));
    QCOMPARE(e.mAddress, 0xFF);
    w.AddressUDUp->click();
    QCOMPARE(w.AddressEF->text(), QStringLiteral("0x0100"));
    QCOMPARE(e.mAddress, 0x100);
    w.AddressUDDown->click();
    w.AddressUDDown->click();
    QCOMPARE(w.AddressEF->text(), QStringLiteral("0xFE"));
    QCOMPARE(w.AddressPM->count(), 8);
    QCOMPARE(w.AddressPM->itemText(1), QStringLiteral("0x0320: #0 Motor present\u3000angle"));
    w.AddressPM->setCurrentIndex(1);
    QCOMPARE(w.AddressEF->text(), QStringLiteral("0x0320"));
    QCOMPARE(e.mAddress, 0x0320);
    QCOMPARE(w.AddressPM->currentIndex(), -1);
    w.TargetPM->setCurrentIndex(27);
    QVERIFY(!w.AddressEF->isEnabled());
    QCOMPARE(e.mCmd, QByteArray("\xE1\x01\x00", 3));
    w.AddressEF->setText(QStringLiteral("0x0400"));
    QCOMPARE(e.mAddress, 0x0320);

    // The two number menus write into their fields and show no selection afterwards.
    w.PopupMenu1->setCurrentIndex(13);
    QCOMPARE(w.EditField1->text(), QStringLiteral("5000ms"));
    QCOMPARE(e.mInterval, 5000.0 * 1000.0);
    QCOMPARE(w.PopupMenu1->currentIndex(), -1);
    w.PopupMenu3->setCurrentIndex(2);
    QCOMPARE(w.EditField3->text(), QStringLiteral("10"));
    QCOMPARE(e.mTotal, 10u);
    QCOMPARE(w.PopupMenu3->currentIndex(), -1);
    w.PopupMenu3->setCurrentIndex(0);
    QCOMPARE(e.mTotal, AcquisitionRun::cNoAutoStop);
    w.ShowAdCB->setChecked(false);
    QVERIFY(!e.mShowAD);
}

void TestAcquisitionWindow::fullRun_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("onlyValue");   // -1: any

    QTest::newRow("AD 0") << 0 << QStringList{"--fast"} << QByteArray("\xE2\x00\x00", 3) << 255 << -1;
    QTest::newRow("SRAM 0x0140") << 9 << QStringList{"--fast", "--sram", "0140=5A"} << QByteArray("\xF7\x40\x01\x00", 4) << 255 << 0x5A;
    QTest::newRow("IN 5") << 41 << QStringList{"--fast"} << QByteArray("\xE0\x06\x00", 3) << 1 << -1;
}

void TestAcquisitionWindow::fullRun()
{
    QFETCH(int, row);
    QFETCH(QStringList, simArgs);
    QFETCH(QByteArray, request);
    QFETCH(int, maxValue);
    QFETCH(int, onlyValue);

    BoardSimProcess sim(simArgs);
    QVERIFY(sim.start());
    answerDialogWith(sim.devicePath());
    setUpRun(row, QStringLiteral("20"), 2);
    QCOMPARE(mWindow->EditField3->text(), QStringLiteral("10"));

    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mEnv->mPrompts.mSettingsShown, 1);
    QCOMPARE(gPref->mPortInfo->mName, sim.devicePath());
    QCOMPARE(mWindow->AcquisitionPB->text(), cStop);
    QVERIFY(!mWindow->SettingCV->isEnabled());
    QVERIFY(!mWindow->TargetPM->isEnabled());
    QVERIFY(mWindow->ResultGB->isEnabled());
    QVERIFY(mWindow->CmdPB->isVisible());
    QCOMPARE(mWindow->CmdPB->maximum(), 10);

    QTRY_COMPARE_WITH_TIMEOUT(mWindow->AcquisitionPB->text(), cStart, cRunTimeoutMs);
    checkIdle();
    const AcquisitionRun &e = mWindow->run();
    QCOMPARE(e.mMaxValue, maxValue);
    QCOMPARE(e.mTargetName, mWindow->TargetPM->itemText(row));
    QCOMPARE(sim.hostBytes(), request.repeated(10));
    const QList<quint8> answered = sim.exchangeValues(int(request.size()));
    QCOMPARE(answered.size(), 10);
    QCOMPARE(samples(e), answered);
    for (quint8 value : answered) {
        QVERIFY(int(value) <= maxValue);
        if (onlyValue >= 0)
            QCOMPARE(int(value), onlyValue);
    }
    // Sample 1 is taken before request 2 leaves, and requests 2 to 10 leave 20 ms apart at least.
    for (qint64 i = 2; i <= 10; ++i)
        QVERIFY(e.mData[i].mTime > e.mData[i - 1].mTime);
    QVERIFY(e.mData[10].mTime - e.mData[1].mTime >= 8 * 20000.0);
    const QRegularExpressionMatch live = QRegularExpression(QStringLiteral("^#10=> (\\d+) / (\\d+)ms$")).match(mWindow->ResultST->text());
    QVERIFY2(live.hasMatch(), qPrintable(mWindow->ResultST->text()));
    QCOMPARE(live.captured(1).toInt(), int(answered.last()));
    // The average time a sample, the first one counted from the start: nine intervals at least.
    QVERIFY(live.captured(2).toInt() >= 18);
    // The run let the port go, and commands outside a run close it again.
    QVERIFY(!OnLink(mLinkThread->Link(), [](TransSepaWindow &l) { return l.MySerial().isOpen(); }));
    QVERIFY(OnLink(mLinkThread->Link(), [](TransSepaWindow &l) { return l.mAllowClose; }));
}

void TestAcquisitionWindow::runWithoutStopCount()
{
    BoardSimProcess sim({QStringLiteral("--fast")});
    QVERIFY(sim.start());
    mEnv->choosePort(sim.devicePath());
    Platform::serialPortService().addNamedPath(sim.devicePath());
    setUpRun(0, QStringLiteral("0"), 0);
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mEnv->mPrompts.mSettingsShown, 0);
    QCOMPARE(mWindow->AcquisitionPB->text(), cStop);
    QVERIFY(mWindow->CmdPB->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(mWindow->run().mData.UBound() >= 5, cRunTimeoutMs);
    QVERIFY(mWindow->CmdPB->isHidden());
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    checkIdle();
    const QList<quint8> taken = samples(mWindow->run());
    QCOMPARE(sim.exchangeValues(3).mid(0, taken.size()), taken);
}

void TestAcquisitionWindow::faultsNeverMixValuesUp_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::newRow("lost and late answers, a board that forgets")
        << QStringList{QStringLiteral("--drop"), QStringLiteral("0.2"), QStringLiteral("--late"), QStringLiteral("30"),
                       QStringLiteral("--seed"), QStringLiteral("5")};
    QTest::newRow("answers held up 1.3 s, a board that forgets")
        << QStringList{QStringLiteral("--stall"), QStringLiteral("1300"), QStringLiteral("--stall-share"), QStringLiteral("0.1")};
}

void TestAcquisitionWindow::faultsNeverMixValuesUp()
{
    QFETCH(QStringList, faults);
    BoardSimProcess sim(faults + QStringList{QStringLiteral("--sram"), QStringLiteral("0140=5A"),
                                             QStringLiteral("--sram"), QStringLiteral("0141=A5")});
    QVERIFY(sim.start());
    answerDialogWith(sim.devicePath());

    // Two targets with known, different values, one run after the other.
    for (const auto &[row, value] : {std::pair{9, 0x5A}, std::pair{10, 0xA5}}) {
        setUpRun(row, QStringLiteral("20"), 0);
        mWindow->EditField3->setText(QStringLiteral("5"));
        QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
        QCOMPARE(mWindow->AcquisitionPB->text(), cStop);
        QTRY_COMPARE_WITH_TIMEOUT(mWindow->AcquisitionPB->text(), cStart, cRunTimeoutMs * 2);
        QCOMPARE(samples(mWindow->run()), QList<quint8>(5, quint8(value)));
    }
    QVERIFY2(sim.notes().join(' ').contains("dropped") || sim.notes().join(' ').contains("held up"),
             sim.notes().join('\n').constData());

    // No byte left for the board while it still owed an answer, unless the exchange was given up,
    // which is never sooner than the shortest stall (the link's resync sequence is paced by the
    // answers it gets, and goes on without a lost one).
    QVERIFY2(sim.nonReads().isEmpty(), sim.nonReads().constData());
    const QList<SimLogEntry> log = withoutResyncs(sim.log());
    double lastHost = -1.0;
    bool answered = true;
    for (const SimLogEntry &entry : log) {
        if (!entry.mFromHost) {
            answered = true;
            continue;
        }
        if (lastHost >= 0.0)
            QVERIFY2(answered || entry.mMicros - lastHost >= 0.9 * TransSepaWindow::cStallFloorMicros,
                     qPrintable(QStringLiteral("host byte at %1 µs overlaps").arg(entry.mMicros)));
        lastHost = entry.mMicros;
        answered = false;
    }
}

void TestAcquisitionWindow::hangUpStopsTheRun()
{
    // The port is the simulator's link, which goes with it: after the hang-up the path cannot
    // lead to a terminal that another test's simulator has taken meanwhile.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board"));
    auto sim = std::make_unique<BoardSimProcess>(QStringList{QStringLiteral("--fast"), QStringLiteral("--hang-up-after"),
                                                             QStringLiteral("5"), QStringLiteral("--link"), link});
    QVERIFY(sim->start());
    answerDialogWith(link);
    QSignalSpy stopped(&mWindow->run(), &AcquisitionRun::runStopped);
    setUpRun(0, QStringLiteral("20"), 0);
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mWindow->AcquisitionPB->text(), cStop);

    QTRY_COMPARE_WITH_TIMEOUT(mWindow->AcquisitionPB->text(), cStart, cRunTimeoutMs);
    checkIdle();
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(mWindow->ResultST->text(), QStringLiteral("接続が切れました..."));
    const QList<quint8> taken = samples(mWindow->run());
    QVERIFY2(taken.size() >= 4 && taken.size() <= 5, qPrintable(QString::number(taken.size())));
    QCOMPARE(sim->exchangeValues(3).mid(0, taken.size()), taken);
    QVERIFY(!OnLink(mLinkThread->Link(), [](TransSepaWindow &l) { return l.mMcpOpen; }));

    // The next start tries the port again: it is gone, so the person is told and no run starts.
    QTRY_VERIFY_WITH_TIMEOUT(!sim->isRunning(), cRunTimeoutMs);
    const int beeps = mEnv->mPrompts.mBeeps;
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    checkIdle();
    // The link tells from its own thread: the dialog comes through the window's event loop.
    QTRY_COMPARE(mEnv->mPrompts.mDialogs.size(), 1);
    QCOMPARE(mEnv->mPrompts.mDialogs.first().mMessage, QStringLiteral("コントローラーに接続できませんでした..."));
    QVERIFY(mEnv->mPrompts.mBeeps > beeps);
    QCOMPARE(mWindow->run().mData.UBound(), qint64(taken.size()));

    // With the board back on another line, the start asks for the port and runs again.
    sim = std::make_unique<BoardSimProcess>(QStringList{QStringLiteral("--fast")});
    QVERIFY(sim->start());
    answerDialogWith(sim->devicePath());
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mWindow->AcquisitionPB->text(), cStop);
    QTRY_VERIFY_WITH_TIMEOUT(mWindow->run().mData.UBound() >= 2, cRunTimeoutMs);
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    checkIdle();
}

void TestAcquisitionWindow::noAnswerAtAll()
{
    BoardSimProcess sim({QStringLiteral("--fast"), QStringLiteral("--stop-after"), QStringLiteral("0")});
    QVERIFY(sim.start());
    answerDialogWith(sim.devicePath());
    setUpRun(0, QStringLiteral("20"), 0);

    // A stop at once, while the request the start sent waits for its answer.
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    checkIdle();
    QVERIFY(!OnLink(mLinkThread->Link(), [](TransSepaWindow &l) { return l.MySerial().isOpen(); }));

    // The first request goes out with the start; the stop closed the port, so the next start
    // has nothing of it to wait for.
    QTRY_VERIFY_WITH_TIMEOUT(sim.hostBytes().count('\xE2') >= 1, cRunTimeoutMs);
    const auto requestCount = [&sim] {
        const QList<SimLogEntry> log = withoutResyncs(sim.log());
        return std::count_if(log.cbegin(), log.cend(), [](const SimLogEntry &e) { return e.mFromHost && e.mByte == 0xE2; });
    };
    const qsizetype before = requestCount();
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mWindow->AcquisitionPB->text(), cStop);
    QTRY_VERIFY_WITH_TIMEOUT(requestCount() >= before + 2, cRunTimeoutMs);
    // A stop while a request waits for its answer.
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    checkIdle();
    QVERIFY(!OnLink(mLinkThread->Link(), [](TransSepaWindow &l) { return l.MySerial().isOpen(); }));
    QCOMPARE(mWindow->run().mData.UBound(), 0);
    // A request went unanswered for the lost-exchange time before the stop.
    QCOMPARE(mWindow->ResultST->text(), QStringLiteral("コントローラーが応答しません..."));

    // Within the run, an unanswered request is repeated only after the lost-exchange time, a
    // second on a line that has never answered (and the link's resync of the board in between).
    QList<double> requests;
    for (const SimLogEntry &entry : withoutResyncs(sim.log()))
        if (entry.mFromHost && entry.mByte == 0xE2)
            requests.append(entry.mMicros);
    requests.remove(0, std::min<qsizetype>(requests.size(), before));
    QVERIFY(sim.boardBytes().isEmpty());
    QVERIFY(requests.size() >= 2);
    QVERIFY2(sim.nonReads().isEmpty(), sim.nonReads().constData());
    for (qsizetype i = 1; i < requests.size(); ++i)
        QVERIFY(requests.at(i) - requests.at(i - 1) >= 0.9 * AnswerTimeout::cCeilingMicros);
}

void TestAcquisitionWindow::silenceIsShownAndTheLastRunGoesAtStart()
{
    // Two answers, then the board falls silent for good.
    BoardSimProcess sim({QStringLiteral("--fast"), QStringLiteral("--stop-after"), QStringLiteral("2")});
    QVERIFY(sim.start());
    mEnv->choosePort(sim.devicePath());
    Platform::serialPortService().addNamedPath(sim.devicePath());
    setUpRun(0, QStringLiteral("0"), 0);
    const QImage &picture = mWindow->resultViews().mResPic;
    const auto blackPixels = [&picture] {
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                n += picture.pixel(x, y) == qRgb(0, 0, 0);
        return n;
    };

    // A board that stops answering: the live line says so instead of showing the last value.
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(mWindow->ResultST->text(), QStringLiteral("#2=> 応答がありません..."), cRunTimeoutMs);
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    checkIdle();
    QCOMPARE(mWindow->run().mData.UBound(), 2);
    QCOMPARE(mWindow->ResultST->text(), QStringLiteral("#2=> 応答がありません..."));
    QVERIFY(blackPixels() > 0);

    // The next run starts with nothing of this one: no live line, no picture; then the board,
    // silent from the start, is said not to answer.
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mWindow->AcquisitionPB->text(), cStop);
    QCOMPARE(mWindow->ResultST->text(), QString());
    QCOMPARE(blackPixels(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(mWindow->ResultST->text(), QStringLiteral("コントローラーが応答しません..."),
                              cRunTimeoutMs);
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    checkIdle();
    QCOMPARE(mWindow->ResultST->text(), QStringLiteral("コントローラーが応答しません..."));
}

void TestAcquisitionWindow::closingDuringARun()
{
    BoardSimProcess sim({QStringLiteral("--fast")});
    QVERIFY(sim.start());
    answerDialogWith(sim.devicePath());
    mWindow->OpenAsStandAlone();
    QVERIFY(mWindow->mCloseAndQuit);
    setUpRun(0, QStringLiteral("20"), 0);
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(mWindow->run().mData.UBound() >= 2, cRunTimeoutMs);

    QVERIFY(mWindow->close());
    QVERIFY(!mWindow->run().IsRunning());
    QVERIFY(!mWindow->run().IsRunning());
    QVERIFY(!OnLink(mLinkThread->Link(), [](TransSepaWindow &l) { return l.MySerial().isOpen(); }));
    mWindow.reset();
    mLinkThread.reset();
}

// A board, or a wrong device, that sends without pause: the window keeps answering, memory stays
// bounded, and the stop button ends the run.
void TestAcquisitionWindow::floodingBoard()
{
    BoardSimProcess sim({QStringLiteral("--fast"), QStringLiteral("--flood")});
    QVERIFY(sim.start());
    answerDialogWith(sim.devicePath());
    setUpRun(0, QStringLiteral("0"), 0);

    // The longest the event loop left a 10 ms timer waiting, while the flood runs.
    QElapsedTimer sinceTick;
    qint64 worstGapMs = 0;
    // The most answer bytes the link held at once.
    qsizetype worstHeld = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    connect(&probe, &QTimer::timeout, this, [&] {
        worstGapMs = std::max(worstGapMs, sinceTick.restart());
        worstHeld = std::max(worstHeld, OnLink(mLinkThread->Link(), [](TransSepaWindow &l) { return l.mReadData.size(); }));
    });
    const long rssBefore = peakKiB();
    sinceTick.start();
    probe.start(10);
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mWindow->AcquisitionPB->text(), cStop);
    // Bytes that answer nothing never pass for values: the value requests wait for a quiet line
    // that never comes, the exchange is lost, the resync cannot end, and the link stops sending.
    QElapsedTimer run;
    run.start();
    QTRY_COMPARE_WITH_TIMEOUT(mWindow->AcquisitionPB->text(), cStart, cRunTimeoutMs);
    probe.stop();
    checkIdle();
    // A flood never pauses on a real line. Here the simulator may stand still for a moment on a
    // busy machine, which looks like the quiet a value request waits for, and the flood byte
    // after it is taken as the answer of a board not known to echo: a few such values, never
    // the flood itself.
    const int kept = mWindow->run().mData.UBound();
    QVERIFY2(kept <= 50, qPrintable(QString::number(kept)));
    QVERIFY(!OnLink(mLinkThread->Link(), [](TransSepaWindow &l) { return l.MySerial().isOpen(); }));
    QVERIFY(mEnv->mPrompts.mDialogs.size() >= 1);
    QCOMPARE(mEnv->mPrompts.mDialogs.last().mMessage, QStringLiteral("コントローラーとの通信が乱れたため、送信を止めました..."));
    QVERIFY(mEnv->mPrompts.mDialogs.last().mExplanation.startsWith(QStringLiteral("ポートから止まらずにデータが届いています。")));
    // A frozen window, not a busy machine's hiccup: the measured figure is logged below.
    QVERIFY2(worstGapMs < 1000, qPrintable(QStringLiteral("the window stood still for %1 ms").arg(worstGapMs)));
    QVERIFY2(worstHeld < 16, qPrintable(QString::number(worstHeld)));
    const double grownMiB = double(peakKiB() - rssBefore) / 1024.0;
#ifndef __SANITIZE_ADDRESS__
    // (Under AddressSanitizer freed memory is held back on purpose, so the figure means nothing.)
    QVERIFY2(grownMiB < 64.0, qPrintable(QStringLiteral("%1 MiB").arg(grownMiB)));
#endif
    qInfo("flood: the run stopped itself after %lld ms, longest stand-still %lld ms, at most %lld bytes held, peak RSS +%.1f MiB, "
          "%d values kept",
          qint64(run.elapsed()), worstGapMs, qint64(worstHeld), grownMiB, kept);
    QVERIFY2(sim.nonReads().isEmpty(), sim.nonReads().constData());
}

QTEST_MAIN(TestAcquisitionWindow)
#include "tst_acquisition_window.moc"

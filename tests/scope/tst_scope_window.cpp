// The scope through its window, offscreen: three channels against the board simulator on a lossy
// line, one run at a time with the main window, markers set in the window that come back from its
// file, and a run that rides through the cable pulled out and plugged back in.

#include "BoardSimProcess.h"
#include "EventLoopWait.h"
#include "acquisition/ADINControlWindow.h"
#include "acquisition/AcquisitionSettings.h"
#include "scope/ScopeWindow.h"
#include "OnLink.h"
#include "TestEnvironment.h"
#include "link/TransSepaWindow.h"
#include "platform/SerialPortService.h"
#include "scope/ScopeFile.h"
#include "scope/ScopePlot.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QApplication>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

const QString cStart = QStringLiteral("取得開始");
const QString cStop = QStringLiteral("ストップ");
constexpr int cRunTimeoutMs = 120000;

ScopeChannel channel(const QString &target, int index)
{
    AcquisitionTarget t;
    if (!AcquisitionSettings::TargetOfName(target, QString(), t))
        qFatal("no target %s", qPrintable(target));
    return ScopeChannel::OfTarget(t, index);
}

}

// A saved run of two channels, 30 rows 10 ms apart, opened in the window.
bool openSavedRun(ScopeWindow &scope, const QTemporaryDir &dir, qint64 lostRow = -1)
{
    ScopeRun saved;
    saved.Reset({channel(QStringLiteral("AD 1"), 0), channel(QStringLiteral("AD 2"), 1)});
    for (int row = 0; row < 30; ++row)
        saved.AddRow({{true, quint8(row)}, {row != lostRow, quint8(2 * row)}}, {row * 10000.0, row * 10000.0 + 4000.0});
    const QString file = dir.filePath(QStringLiteral("saved.csv"));
    return ScopeFile::Save(saved, file).isEmpty() && scope.OpenFile(file);
}

class TestScopeWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void threeChannelsOnALossyLine();
    void aBusyWindowHoldsNoByteBack();
    void sidePanelShowsEveryColumn_data();
    void sidePanelShowsEveryColumn();
    void sixteenChannelsFitTheWindow();
    void silenceIsSaidWhileItLasts();
    void oneRunAtATime();
    void markersComeBackFromTheFile();
    void badProfileKeepsTheSetup();
    void unsavedRunIsAskedFor_data();
    void unsavedRunIsAskedFor();
    void aTakenRunIsAskedForUntilSaved();
    void keysWorkWhereverTheFocusIs_data();
    void keysWorkWhereverTheFocusIs();
    void legendAndCursorLineFollowTheView();
    void aNewRunIsNoFilesRun();
    void replug_data();
    void replug();

private:
    bool startBoard(const QStringList &options)
    {
        mSim = std::make_unique<BoardSimProcess>(options);
        if (!mSim->start())
            return false;
        Platform::serialPortService().addNamedPath(mSim->devicePath());
        mEnv->choosePort(mSim->devicePath());
        return true;
    }

    std::unique_ptr<TestEnvironment> mEnv;
    std::unique_ptr<BoardSimProcess> mSim;
    // The link on a thread of its own, as the program has it.
    std::unique_ptr<LinkThread> mLinkThread;
    std::unique_ptr<ScopeWindow> mScope;
};

void TestScopeWindow::init()
{
    mEnv = std::make_unique<TestEnvironment>(QStringLiteral("MarnookScopeTest"));
    mLinkThread = std::make_unique<LinkThread>(Platform::serialPortService());
    mScope = std::make_unique<ScopeWindow>();
    mScope->show();
}

void TestScopeWindow::cleanup()
{
    mScope.reset();
    mLinkThread.reset();
    if (mSim)
        mSim->stop();
    mSim.reset();
    mEnv.reset();
}

void TestScopeWindow::threeChannelsOnALossyLine()
{
    // A/D 5 is 128, A/D 7 0x5A and SRAM 0x0140 0xA0: a value under the wrong channel shows.
    QVERIFY(startBoard({QStringLiteral("--drop"), QStringLiteral("0.1"), QStringLiteral("--late"), QStringLiteral("30"),
                        QStringLiteral("--seed"), QStringLiteral("3")}));
    mScope->SetChannels({channel(QStringLiteral("AD 5"), 0), channel(QStringLiteral("AD 7"), 1), channel(QStringLiteral("SRAM 0x0140"), 2)});
    mScope->IntervalEF->setText(QStringLiteral("20"));
    mScope->CountEF->setText(QStringLiteral("15"));
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mScope->AcquisitionPB->text(), cStop);
    QVERIFY(WaitFor([&] { return mScope->Run().RowCount() >= 2; }, cRunTimeoutMs));
    // The live line names every channel.
    QVERIFY(WaitFor([&] { return mScope->ResultST->text().contains(QStringLiteral("SRAM 0x0140=")); }, cRunTimeoutMs));
    QVERIFY(mScope->ResultST->text().contains(QStringLiteral("AD 5=")));
    QVERIFY(mScope->ResultST->text().contains(QStringLiteral("AD 7=")));
    QVERIFY2(WaitFor([&] { return mScope->AcquisitionPB->text() == cStart; }, cRunTimeoutMs), qPrintable(mScope->AcquisitionPB->text()));

    const ScopeRun &run = mScope->Run();
    QCOMPARE(run.RowCount(), qint64(15));
    const QList<quint8> answers{128, 0x5A, 0xA0};
    int lost = 0;
    for (int c = 0; c < 3; ++c) {
        const ScopeSamples &samples = run.Samples(c);
        QCOMPARE(samples.Size(), qint64(15));
        for (qint64 r = 0; r < samples.Size(); ++r) {
            if (!samples.Taken(r)) {
                ++lost;
                continue;
            }
            QCOMPARE(samples.Value(r), answers.at(c));
            // In a row, the channels answer in turn.
            if (c > 0 && run.Samples(c - 1).Taken(r))
                QVERIFY(samples.Time(r) > run.Samples(c - 1).Time(r));
        }
    }
    QVERIFY2(mSim->notes().join(' ').contains("drop"), mSim->notes().join('\n').constData());
    QVERIFY(lost > 0);
    // Every row has an answer: a cycle with none is no row.
    for (qint64 r = 0; r < run.RowCount(); ++r)
        QVERIFY(run.Samples(0).Taken(r) || run.Samples(1).Taken(r) || run.Samples(2).Taken(r));
}

// The window's thread held busy for 200 ms again and again while three channels are asked back to
// back, against a board that forgets a half-done command after 50 ms: no byte waits for the
// window, so no exchange is given up and the rows come as often as ever.
void TestScopeWindow::aBusyWindowHoldsNoByteBack()
{
    QVERIFY(startBoard({}));
    mScope->SetChannels({channel(QStringLiteral("AD 5"), 0), channel(QStringLiteral("AD 7"), 1), channel(QStringLiteral("SRAM 0x0140"), 2)});
    mScope->IntervalEF->setText(QStringLiteral("0"));
    mScope->CountEF->setText(QString());
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QVERIFY(mScope->Acquisition().IsRunning());
    QElapsedTimer since;
    since.start();
    int spells = 0;
    QTimer busy;
    connect(&busy, &QTimer::timeout, this, [&spells] {
        QThread::msleep(200);
        ++spells;
    });
    busy.start(300);
    QVERIFY(WaitFor([&] { return spells >= 6; }, cRunTimeoutMs));
    busy.stop();
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QVERIFY(!mScope->Acquisition().IsRunning());

    const ScopeRun &run = mScope->Run();
    QVERIFY(run.RowCount() > 50);
    // With the link on the window's thread nearly every spell falls inside a command and costs
    // it (six losses); one loss is left to a machine so busy that the link's own thread waited.
    const LineHealth health = mScope->Acquisition().State().mHealth;
    QVERIFY2(health.mLost <= 1, qPrintable(QString::number(health.mLost)));
    const QList<quint8> answers{128, 0x5A, 0xA0};
    double longestGap = 0.0;
    qint64 missing = 0;
    for (qint64 r = 0; r < run.RowCount(); ++r) {
        for (int c = 0; c < 3; ++c) {
            // The stop may cut the last cycle short.
            if (!run.Samples(c).Taken(r) && r < run.RowCount() - 1)
                ++missing;
            if (run.Samples(c).Taken(r))
                QCOMPARE(run.Samples(c).Value(r), answers.at(c));
        }
        if (r > 0)
            longestGap = std::max(longestGap, run.Samples(0).Time(r) - run.Samples(0).Time(r - 1));
    }
    QCOMPARE(missing, health.mLost);
    // The rows' times are when the answers came: a cycle takes some 25 ms, the window's spells 200.
    if (health.mLost == 0)
        QVERIFY2(longestGap < 150000.0, qPrintable(QString::number(longestGap / 1000.0)));
    QVERIFY2(mSim->nonReads().isEmpty(), mSim->nonReads().constData());
}

// The side panel is as wide as its tables need, up to a little under half of the window: at the
// default size the channel table shows every column, at 1600 × 1000 the statistics too.
void TestScopeWindow::sidePanelShowsEveryColumn_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("statisticsWhole");
    QTest::newRow("default size") << QSize(1100, 640) << false;
    QTest::newRow("large") << QSize(1600, 1000) << true;
}

void TestScopeWindow::sidePanelShowsEveryColumn()
{
    QFETCH(QSize, size);
    QFETCH(bool, statisticsWhole);
    QList<ScopeChannel> channels;
    for (const QString &target : {QStringLiteral("AD 0"), QStringLiteral("AD 3"), QStringLiteral("SRAM 0x0140")}) {
        ScopeChannel c = channel(target, int(channels.size()));
        c.mName = QStringLiteral("左足 %1").arg(channels.size() + 1);
        c.mScale = 0.0196;
        c.mOffset = -1.5;
        c.mUnit = QStringLiteral("V");
        c.mMin = -1.5;
        c.mMax = 3.5;
        c.mLow = 0.25;
        c.mHigh = 3.25;
        channels << c;
    }
    mScope->resize(size);
    mScope->SetChannels(channels);
    QApplication::processEvents();
    QCOMPARE(mScope->ChannelTW->horizontalScrollBar()->maximum(), 0);
    if (statisticsWhole)
        QCOMPARE(mScope->StatisticsTW->horizontalScrollBar()->maximum(), 0);
    // The plot keeps more than half of the window.
    QVERIFY(mScope->Plot()->width() > size.width() / 2);
}

// Sixteen named channels in a window of the default size: the live line takes more rows instead of
// being cut, and the legend is a band of columns at the top instead of a tall block.
void TestScopeWindow::sixteenChannelsFitTheWindow()
{
    QVERIFY(startBoard({QStringLiteral("--fast")}));
    QList<ScopeChannel> channels;
    for (int i = 0; i < 16; ++i) {
        ScopeChannel c = channel(i < 8 ? QStringLiteral("AD %1").arg(i) : QStringLiteral("SRAM 0x%1").arg(0x140 + i, 4, 16, QChar(u'0')), i);
        c.mName = QStringLiteral("左足 %1").arg(i + 1);
        c.mScale = 0.0196;
        c.mUnit = QStringLiteral("V");
        channels << c;
    }
    mScope->resize(1100, 640);
    mScope->SetChannels(channels);
    mScope->IntervalEF->setText(QStringLiteral("0"));
    mScope->CountEF->setText(QStringLiteral("3"));
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QVERIFY2(WaitFor([&] { return mScope->AcquisitionPB->text() == cStart; }, cRunTimeoutMs), qPrintable(mScope->AcquisitionPB->text()));
    QApplication::processEvents();

    const QString line = mScope->ResultST->text();
    for (const ScopeChannel &c : std::as_const(channels))
        QVERIFY2(line.contains(c.mName + u'='), qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("<br>")), qPrintable(line));
    QVERIFY2(mScope->ResultST->sizeHint().width() <= mScope->ResultST->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(mScope->ResultST->sizeHint().width()).arg(mScope->ResultST->width())));

    ScopePlot &plot = *mScope->Plot();
    plot.SetMouseTime(mScope->Run().RowTime(1));
    plot.grab();
    const QRect legend = plot.LegendBox();
    QVERIFY(legend.width() > 0);
    QVERIFY2(legend.height() * 3 < plot.height() && legend.width() * legend.height() * 6 < plot.width() * plot.height(),
             qPrintable(QStringLiteral("legend %1×%2 in a plot of %3×%4").arg(legend.width()).arg(legend.height()).arg(plot.width()).arg(plot.height())));
    // And it can be put away, wherever the focus is.
    mScope->ChannelTW->setFocus();
    QTest::keyClick(mScope->ChannelTW, Qt::Key_L);
    plot.grab();
    QCOMPARE(plot.LegendBox(), QRect());
}

// A board that falls silent is said to be so while it lasts, in the live line and beside the
// line's figures, which go on counting.
void TestScopeWindow::silenceIsSaidWhileItLasts()
{
    QVERIFY(startBoard({QStringLiteral("--fast"), QStringLiteral("--stop-after"), QStringLiteral("4")}));
    mScope->SetChannels({channel(QStringLiteral("AD 5"), 0)});
    mScope->IntervalEF->setText(QStringLiteral("20"));
    mScope->CountEF->setText(QString());
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QVERIFY(WaitFor([&] { return mScope->ResultST->text().contains(QStringLiteral("応答がありません")); }, cRunTimeoutMs));
    QVERIFY(mScope->ResultST->text().startsWith(QStringLiteral("#4=&gt; ")) || mScope->ResultST->text().startsWith(QStringLiteral("#4=> ")));
    // The line's figures follow a quarter of a second later at most.
    QVERIFY2(WaitFor([&] { return mScope->HealthST->text().startsWith(QStringLiteral("#4=> 応答がありません...")); }, cRunTimeoutMs),
             qPrintable(mScope->HealthST->text()));
    const auto longestGap = [this] {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("最長の途切れ ([0-9.]+) s")).match(mScope->HealthST->text());
        return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    };
    const double first = longestGap();
    QVERIFY(first >= 0.9);
    QVERIFY(WaitFor([&] { return longestGap() >= first + 0.5; }, cRunTimeoutMs));
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QVERIFY(!mScope->Acquisition().IsRunning());
}

void TestScopeWindow::oneRunAtATime()
{
    QVERIFY(startBoard({QStringLiteral("--fast")}));
    ADINControlWindow main;
    main.show();
    mScope->SetChannels({channel(QStringLiteral("AD 1"), 0)});
    mScope->IntervalEF->setText(QStringLiteral("50"));
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QVERIFY(mScope->Acquisition().IsRunning());

    // The main window cannot start while the scope runs; the person hears why nothing happens.
    const int beeps = mEnv->mPrompts.mBeeps;
    QTest::mouseClick(main.AcquisitionPB, Qt::LeftButton);
    QVERIFY(!main.run().IsRunning());
    QCOMPARE(mEnv->mPrompts.mBeeps, beeps + 1);

    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QVERIFY(!mScope->Acquisition().IsRunning());
    QTest::mouseClick(main.AcquisitionPB, Qt::LeftButton);
    QVERIFY(main.run().IsRunning());
    // Nor the scope while the main window runs.
    QVERIFY(!mScope->AcquisitionPB->isEnabled());
    mScope->AcquisitionPB_Action();
    QVERIFY(!mScope->Acquisition().IsRunning());
    QTest::mouseClick(main.AcquisitionPB, Qt::LeftButton);
    QVERIFY(!main.run().IsRunning());
    QVERIFY(mScope->AcquisitionPB->isEnabled());
}

void TestScopeWindow::markersComeBackFromTheFile()
{
    QVERIFY(startBoard({QStringLiteral("--fast")}));
    mScope->SetChannels({channel(QStringLiteral("AD 1"), 0), channel(QStringLiteral("AD 5"), 1)});
    mScope->IntervalEF->setText(QStringLiteral("10"));
    mScope->CountEF->setText(QStringLiteral("60"));
    QString note = QStringLiteral("live");
    mScope->SetNoteDialog([&note](QWidget *, QString &text) {
        text = note;
        return true;
    });
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QVERIFY(WaitFor([&] { return mScope->Run().RowCount() >= 20; }, cRunTimeoutMs));
    // Live: on the newest row.
    mScope->DropMarker();
    QCOMPARE(mScope->Run().Markers().size(), 1);
    QVERIFY(mScope->Run().Markers().first().mRow >= 19);
    QVERIFY2(WaitFor([&] { return mScope->AcquisitionPB->text() == cStart; }, cRunTimeoutMs), qPrintable(mScope->AcquisitionPB->text()));

    // Stopped: at the cursor line, on the row nearest to it.
    ScopePlot &plot = *mScope->Plot();
    const ScopeRun &run = mScope->Run();
    plot.SetMouseTime(run.RowTime(7) + 1.0);
    note = QStringLiteral("cursor, \"7\"");
    QTest::keyClick(&plot, Qt::Key_M);
    QCOMPARE(run.Markers().first(), (ScopeMarker{7, ScopeMarker::cNote, note}));
    // The legend reads each channel at the cursor line, under the row's time.
    const QStringList legend = plot.LegendLines();
    QCOMPARE(legend.size(), 3);
    QVERIFY2(legend.at(0).startsWith(QStringLiteral("時刻 ")), qPrintable(legend.at(0)));
    QVERIFY2(legend.at(2).startsWith(QStringLiteral("AD 5: 128")), qPrintable(legend.at(2)));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("run.xlsx"));
    QVERIFY(mScope->SaveFile(file));
    const QList<ScopeMarker> markers = run.Markers();
    const qint64 rows = run.RowCount();
    mScope->SetChannels({channel(QStringLiteral("AD 2"), 0)});
    QCOMPARE(run.RowCount(), qint64(0));
    QVERIFY(mScope->OpenFile(file));
    QCOMPARE(mScope->Run().RowCount(), rows);
    QCOMPARE(mScope->Run().Markers(), markers);
    QCOMPARE(mScope->Run().ChannelCount(), 2);
}

void TestScopeWindow::badProfileKeepsTheSetup()
{
    mScope->SetChannels({channel(QStringLiteral("AD 1"), 0), channel(QStringLiteral("AD 2"), 1)});
    mScope->IntervalEF->setText(QStringLiteral("35"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bad.json"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(R"({"version": 1, "interval_ms": 5, "channels": [{"target": "AD 0"}, {"target": "AD 12"}]})");
    out.close();
    QVERIFY(!mScope->LoadProfile(file));
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
    QCOMPARE(mEnv->mPrompts.mDialogs.first().mExplanation, QStringLiteral("チャンネル 2 の取得データ「AD 12」はありません。"));
    QCOMPARE(mScope->Channels().size(), 2);
    QCOMPARE(mScope->Channels().at(1).mTarget.mName, QStringLiteral("AD 2"));
    QCOMPARE(mScope->IntervalEF->text(), QStringLiteral("35"));

    // A good one replaces the setup and the interval.
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(R"({"version": 1, "interval_ms": 5, "channels": [{"target": "AD 0"}]})");
    out.close();
    QVERIFY(mScope->LoadProfile(file));
    QCOMPARE(mScope->Channels().size(), 1);
    QCOMPARE(mScope->IntervalEF->text(), QStringLiteral("5"));
}

void TestScopeWindow::unsavedRunIsAskedFor_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("letGo");
    QTest::addColumn<QString>("title");
    for (const auto &[action, title] : {std::pair{QStringLiteral("start"), QStringLiteral("取得開始")},
                                        std::pair{QStringLiteral("open"), QStringLiteral("開く")},
                                        std::pair{QStringLiteral("profile"), QStringLiteral("プロファイルを読込")},
                                        std::pair{QStringLiteral("close"), QStringLiteral("スコープ")}}) {
        QTest::newRow(qPrintable(action + QStringLiteral(", kept"))) << action << false << title;
        QTest::newRow(qPrintable(action + QStringLiteral(", let go"))) << action << true << title;
    }
}

// A run opened from its file, then marked: the marker is in no file yet, so each command that
// would replace the run asks first, and does nothing unless the person lets the run go.
void TestScopeWindow::unsavedRunIsAskedFor()
{
    QFETCH(QString, action);
    QFETCH(bool, letGo);
    QFETCH(QString, title);
    QTemporaryDir dir;
    ScopeRun saved;
    saved.Reset({channel(QStringLiteral("AD 1"), 0), channel(QStringLiteral("AD 2"), 1)});
    for (int row = 0; row < 30; ++row)
        saved.AddRow({{true, quint8(row)}, {true, quint8(2 * row)}}, {row * 10000.0, row * 10000.0 + 4000.0});
    const QString first = dir.filePath(QStringLiteral("first.csv"));
    const QString second = dir.filePath(QStringLiteral("second.csv"));
    QCOMPARE(ScopeFile::Save(saved, first), QString());
    QCOMPARE(ScopeFile::Save(saved, second), QString());
    const QString profile = dir.filePath(QStringLiteral("other.json"));
    QFile out(profile);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(R"({"version": 1, "channels": [{"target": "AD 5"}]})");
    out.close();

    QVERIFY(mScope->OpenFile(first));
    QVERIFY(!mScope->HasUnsavedRun());
    QVERIFY(mEnv->mPrompts.mDialogs.isEmpty());
    mScope->SetNoteDialog([](QWidget *, QString &note) {
        note = QStringLiteral("ここ");
        return true;
    });
    mScope->Plot()->SetMouseTime(100000.0);
    mScope->DropMarker();
    QVERIFY(mScope->HasUnsavedRun());

    mEnv->mPrompts.mDialogAnswer = letGo ? 1 : 0;
    if (action == QLatin1String("start"))
        mScope->AcquisitionPB_Action();
    else if (action == QLatin1String("open"))
        QCOMPARE(mScope->OpenFile(second), letGo);
    else if (action == QLatin1String("profile"))
        QCOMPARE(mScope->LoadProfile(profile), letGo);
    else
        QCOMPARE(mScope->close(), letGo);
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
    const MsgDlgRequest &asked = mEnv->mPrompts.mDialogs.first();
    QCOMPARE(asked.mTitle, title);
    QVERIFY2(asked.mMessage.startsWith(QStringLiteral("保存していないデータがあります。")), qPrintable(asked.mMessage));
    QCOMPARE(asked.mExplanation,
             QStringLiteral("いまのデータ (30行) は失われます。残すには、キャンセルして「ファイル」の「保存...」で保存して下さい。"));
    QCOMPARE(asked.mCancel, QStringLiteral("キャンセル"));
    if (!letGo) {
        // Nothing happened: the run with its marker is there, still unsaved.
        QCOMPARE(mScope->Run().RowCount(), qint64(30));
        QCOMPARE(mScope->Run().Markers().size(), 1);
        QCOMPARE(mScope->Channels().size(), 2);
        QVERIFY(mScope->isVisible());
        QVERIFY(mScope->HasUnsavedRun());
        return;
    }
    if (action == QLatin1String("open")) {
        QCOMPARE(mScope->Run().Markers().size(), 0);
        QVERIFY(!mScope->HasUnsavedRun());
    } else if (action == QLatin1String("profile")) {
        QCOMPARE(mScope->Run().RowCount(), qint64(0));
    } else if (action == QLatin1String("close")) {
        QVERIFY(!mScope->isVisible());
    } else {
        // No port is chosen here: the run did not start, but the old one was let go.
        QCOMPARE(mScope->Run().RowCount(), qint64(0));
    }
}

// A run taken from the board is unsaved once it stops, and no longer once saved.
void TestScopeWindow::aTakenRunIsAskedForUntilSaved()
{
    QVERIFY(startBoard({QStringLiteral("--fast")}));
    mScope->SetChannels({channel(QStringLiteral("AD 5"), 0)});
    mScope->IntervalEF->setText(QStringLiteral("10"));
    mScope->CountEF->setText(QStringLiteral("5"));
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QVERIFY(WaitFor([&] { return mScope->AcquisitionPB->text() == cStart; }, cRunTimeoutMs));
    QCOMPARE(mScope->Run().RowCount(), qint64(5));
    QVERIFY(mScope->HasUnsavedRun());

    // Kept: the start button starts nothing.
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
    QCOMPARE(mEnv->mPrompts.mDialogs.first().mMessage, QStringLiteral("保存していないデータがあります。新しい取得で置き換えますか？"));
    QCOMPARE(mEnv->mPrompts.mDialogs.first().mAction, QStringLiteral("置き換える"));
    QVERIFY(!mScope->Acquisition().IsRunning());
    QCOMPARE(mScope->Run().RowCount(), qint64(5));
    QVERIFY(!mScope->close());

    QTemporaryDir dir;
    QVERIFY(mScope->SaveFile(dir.filePath(QStringLiteral("kept.csv"))));
    QVERIFY(!mScope->HasUnsavedRun());
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QVERIFY(mScope->Acquisition().IsRunning());
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 2);
    QVERIFY(WaitFor([&] { return mScope->AcquisitionPB->text() == cStart; }, cRunTimeoutMs));
}

void TestScopeWindow::keysWorkWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("the plot") << QStringLiteral("ScopePlot");
    QTest::newRow("the zoom chooser") << QStringLiteral("ZoomPM");
    QTest::newRow("the span chooser") << QStringLiteral("SpanPM");
    QTest::newRow("the channel table") << QStringLiteral("ChannelTW");
    QTest::newRow("the statistics' range") << QStringLiteral("RangePM");
}

// Home fits the view and only that, A and B set the cursors at the cursor line and Escape takes
// them away, wherever the focus is in the window; a text field keeps its letters.
void TestScopeWindow::keysWorkWhereverTheFocusIs()
{
    QFETCH(QString, focus);
    QTemporaryDir dir;
    QVERIFY(openSavedRun(*mScope, dir));
    mScope->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mScope.get()));
    auto *target = mScope->findChild<QWidget *>(focus);
    QVERIFY(target);
    mScope->ZoomPM->setCurrentIndex(1);
    mScope->SpanPM->setCurrentIndex(1);
    mScope->RangePM->setCurrentIndex(1);
    ScopePlot &plot = *mScope->Plot();
    plot.View().SetWindow(100000.0, 150000.0);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());

    QTest::keyClick(target, Qt::Key_Home);
    QCOMPARE(plot.View().Start(), 0.0);
    QCOMPARE(plot.View().End(), mScope->Run().LastTime());
    QCOMPARE(mScope->ZoomPM->currentIndex(), 1);
    QCOMPARE(mScope->SpanPM->currentIndex(), 1);
    QCOMPARE(mScope->RangePM->currentIndex(), 1);

    plot.SetMouseTime(120000.0);
    QTest::keyClick(target, Qt::Key_A);
    plot.SetMouseTime(200000.0);
    QTest::keyClick(target, Qt::Key_B);
    QCOMPARE(plot.CursorA(), std::optional<double>(120000.0));
    QCOMPARE(plot.CursorB(), std::optional<double>(200000.0));
    QTest::keyClick(target, Qt::Key_Escape);
    QCOMPARE(plot.CursorA(), std::nullopt);
    QCOMPARE(plot.CursorB(), std::nullopt);

    // A text field types the letter; Home moves its cursor.
    mScope->IntervalEF->setFocus();
    QTRY_VERIFY(mScope->IntervalEF->hasFocus());
    plot.View().SetWindow(100000.0, 150000.0);
    QTest::keyClick(mScope->IntervalEF, Qt::Key_Home);
    QTest::keyClick(mScope->IntervalEF, Qt::Key_A);
    QCOMPARE(mScope->IntervalEF->text(), QStringLiteral("a20"));
    QCOMPARE(plot.CursorA(), std::nullopt);
    QCOMPARE(plot.View().Start(), 100000.0);
}

// The legend says the row's time once, and a channel's own only where its nearest sample is in
// another row; it reads nothing at a cursor line that is out of view, and the line stays under the
// mouse while the view is dragged.
void TestScopeWindow::legendAndCursorLineFollowTheView()
{
    QTemporaryDir dir;
    QVERIFY(openSavedRun(*mScope, dir, 25));
    ScopePlot &plot = *mScope->Plot();
    plot.SetMouseTime(250000.0);
    QCOMPARE(plot.LegendLines(), (QStringList{QStringLiteral("時刻 0.250 s"), QStringLiteral("AD 1: 25"), QStringLiteral("AD 2: 48 (0.244 s)")}));
    plot.SetMouseTime(201000.0);
    QCOMPARE(plot.LegendLines(), (QStringList{QStringLiteral("時刻 0.200 s"), QStringLiteral("AD 1: 20"), QStringLiteral("AD 2: 40")}));
    plot.View().SetWindow(0.0, 100000.0);
    QCOMPARE(plot.LegendLines(), (QStringList{QStringLiteral("AD 1"), QStringLiteral("AD 2")}));

    // A drag of 100 px to the left: the view moves, and the line is where the mouse is.
    plot.FitAll();
    const QPoint from(300, 100);
    const QPoint to(200, 100);
    QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&plot, to);
    QVERIFY(plot.View().Start() > 0.0);
    const double under = plot.View().TimeAt(to.x() - 70, plot.width() - 80);
    QVERIFY(plot.MouseTime());
    QCOMPARE(*plot.MouseTime(), under);
    QTest::mouseRelease(&plot, Qt::LeftButton, Qt::NoModifier, to);
}

// After a file was opened, a new run is titled as the window and shows its own line's figures.
void TestScopeWindow::aNewRunIsNoFilesRun()
{
    QVERIFY(startBoard({QStringLiteral("--fast")}));
    mScope->SetChannels({channel(QStringLiteral("AD 5"), 0)});
    mScope->IntervalEF->setText(QStringLiteral("10"));
    mScope->CountEF->setText(QStringLiteral("3"));
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QVERIFY(WaitFor([&] { return mScope->AcquisitionPB->text() == cStart; }, cRunTimeoutMs));
    QVERIFY(mScope->HealthST->text().startsWith(QStringLiteral("回線: ")));
    QVERIFY(mScope->HealthST->text() != QStringLiteral("回線: --"));

    mEnv->mPrompts.mDialogAnswer = 1;
    QTemporaryDir dir;
    QVERIFY(openSavedRun(*mScope, dir));
    QCOMPARE(mScope->windowTitle(), QStringLiteral("スコープ - saved.csv"));
    QCOMPARE(mScope->HealthST->text(), QStringLiteral("回線: --"));

    QString offered;
    mScope->SetFileDialog([&offered](QWidget *, const ScopeWindow::FileRequest &request) {
        offered = request.mSuggestedName;
        return QString();
    });
    mScope->SetChannels({channel(QStringLiteral("AD 5"), 0)});
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mScope->windowTitle(), QStringLiteral("スコープ"));
    QVERIFY(WaitFor([&] { return mScope->AcquisitionPB->text() == cStart; }, cRunTimeoutMs));
    QVERIFY(mScope->HealthST->text() != QStringLiteral("回線: --"));
    mScope->findChild<QAction *>(QStringLiteral("ScopeSave"))->trigger();
    QCOMPARE(offered, QStringLiteral("スコープ.csv"));
}

void TestScopeWindow::replug_data()
{
    QTest::addColumn<bool>("ride");
    QTest::newRow("box checked: the same run goes on") << true;
    QTest::newRow("box unchecked: the run stops") << false;
}

void TestScopeWindow::replug()
{
    QFETCH(bool, ride);
    // The cable is pulled once the 30th exchange (the 15th cycle) has ended, and plugged back in
    // 0.8 s later: a new device, which the link path follows.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board"));
    mSim = std::make_unique<BoardSimProcess>(QStringList{QStringLiteral("--fast"), QStringLiteral("--idle-reset"), QStringLiteral("0"),
                                                         QStringLiteral("--hang-up-after"), QStringLiteral("30"), QStringLiteral("--hang-up-for"),
                                                         QStringLiteral("800"), QStringLiteral("--link"), link});
    QVERIFY(mSim->start());
    Platform::serialPortService().addNamedPath(link);
    mEnv->choosePort(link);
    mScope->SetChannels({channel(QStringLiteral("AD 5"), 0), channel(QStringLiteral("AD 7"), 1)});
    mScope->IntervalEF->setText(QStringLiteral("10"));
    mScope->CountEF->setText(QStringLiteral("60"));
    mScope->RideCB->setChecked(ride);
    QTest::mouseClick(mScope->AcquisitionPB, Qt::LeftButton);
    const ScopeRun &run = mScope->Run();
    if (ride) {
        QVERIFY(WaitFor([&] { return mScope->Acquisition().IsAway(); }, cRunTimeoutMs));
        QVERIFY2(mScope->ResultST->text().startsWith(QStringLiteral("接続が切れました。ポートが戻るのを待っています")),
                 qPrintable(mScope->ResultST->text()));
        QCOMPARE(mScope->AcquisitionPB->text(), cStop);
    }
    QVERIFY2(WaitFor([&] { return mScope->AcquisitionPB->text() == cStart; }, cRunTimeoutMs), qPrintable(mScope->AcquisitionPB->text()));

    // Every answer the board gave is one sample, in its channel, none lost or taken twice. (A
    // slow machine may keep the board waiting inside a command, and the link give that exchange
    // up: its cell stays empty, and the board's count of exchanges runs ahead of the rows.)
    const QList<quint8> ad5 = mSim->commandValues(QByteArray::fromHex("E20500"));
    const QList<quint8> ad7 = mSim->commandValues(QByteArray::fromHex("E20700"));
    QVERIFY(run.RowCount() >= std::max(ad5.size(), ad7.size()));
    for (qint64 r = 0; r < run.RowCount(); ++r)
        QVERIFY(run.Samples(0).Taken(r) || run.Samples(1).Taken(r));
    for (const auto &[c, answers, value] : {std::tuple{0, ad5, quint8(128)}, std::tuple{1, ad7, quint8(0x5A)}}) {
        qint64 taken = 0;
        for (qint64 r = 0; r < run.RowCount(); ++r) {
            if (run.Samples(c).Taken(r)) {
                QCOMPARE(run.Samples(c).Value(r), value);
                ++taken;
            }
        }
        QCOMPARE(taken, qint64(answers.size()));
    }
    if (!ride) {
        // Stopped as before: the samples up to the loss are kept.
        QVERIFY(run.RowCount() <= 15);
        // The reason comes from the link's thread just after the stop.
        QVERIFY2(WaitFor([&] { return mScope->ResultST->text() == QStringLiteral("接続が切れました..."); }, cRunTimeoutMs),
                 qPrintable(mScope->ResultST->text()));
        QVERIFY(run.Gaps().isEmpty());
        return;
    }
    QCOMPARE(run.RowCount(), qint64(60));
    QCOMPARE(mScope->Acquisition().State().mAwayCount, 1);
    // The gap after the last row before the hang-up (the 15th, unless an exchange was given
    // up): on the time axis, and as a marker with the time away.
    QCOMPARE(run.Gaps().size(), 1);
    const qint64 gap = run.Gaps().first();
    QVERIFY2(gap >= 8 && gap <= 14, qPrintable(QString::number(gap)));
    QVERIFY(run.RowTime(gap + 1) - run.RowTime(gap) >= 800000.0);
    const QList<ScopeMarker> &markers = run.Markers();
    QCOMPARE(markers.size(), 1);
    QCOMPARE(markers.first().mRow, gap);
    QCOMPARE(markers.first().mKind, ScopeMarker::cPortGap);
    QVERIFY2(QRegularExpression(QStringLiteral("^ポート断 \\d+\\.\\d s$")).match(markers.first().mNote).hasMatch(),
             qPrintable(markers.first().mNote));
}

QTEST_MAIN(TestScopeWindow)
#include "tst_scope_window.moc"

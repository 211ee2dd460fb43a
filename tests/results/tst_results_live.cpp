#include "FindControl.h"
#include "../acquisition/AcquisitionTestSupport.h"

#include "BoardSimProcess.h"
#include "acquisition/ADINControlWindow.h"
#include "OnLink.h"
#include "link/TransSepaWindow.h"
#include "platform/SerialPortService.h"
#include "results/NumberPattern.h"
#include "results/ResultGraph.h"
#include "results/ResultListModel.h"
#include "results/ResultViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

const QString cStart = QStringLiteral("取得開始");
const QString cStop = QStringLiteral("ストップ");
// Generous bounds: the conditions, not these, end the waits.
constexpr int cRunTimeoutMs = 60000;
constexpr int cListView = 2;

// The value of each complete "E2 n 00" exchange: the board's third answer.
QList<quint8> answeredValues(const BoardSimProcess &sim)
{
    return sim.exchangeValues(3);
}

QList<quint8> samples(const AcquisitionRun &engine)
{
    QList<quint8> values;
    for (qint64 i = 1; i <= engine.mData.UBound(); ++i)
        values.append(engine.mData[i].mValue);
    return values;
}

QString hexText(quint8 value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString secondsText(const AcquisitionRun &engine, qint64 index)
{
    return NumberPattern::Format((engine.mData[index].mTime - engine.mStartTime) / 1e6, u"#.000");
}

// What the list showed when a live frame selected its newest row.
struct LiveFrame
{
    int mRows = 0;
    QList<int> mSelected;
};

}

class TestResultsLive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void liveListFollowsTheRun();
    void autoStopShowsTheLastRow();
    void viewsAndExportAfterARun();

private:
    template<typename T> T *control(const char *name) const { return FindControl<T>(mWindow.get(), name); }
    QTableView *list() const { return control<QTableView>("ResLB"); }
    void startSim()
    {
        mSim = std::make_unique<BoardSimProcess>(
            QStringList{QStringLiteral("--fast"), QStringLiteral("--idle-reset"), QStringLiteral("0")});
        QVERIFY(mSim->start());
        mEnv->choosePort(mSim->devicePath());
        Platform::serialPortService().addNamedPath(mSim->devicePath());
    }
    // AD 0 every 20 ms; stopCount empty: until the stop button.
    void setUpRun(const QString &stopCount)
    {
        mWindow->TargetPM->setCurrentIndex(0);
        mWindow->EditField1->setText(QStringLiteral("20"));
        mWindow->EditField3->setText(stopCount.isEmpty() ? QStringLiteral("しない") : stopCount);
    }
    void checkRowsShowSamples(const QList<quint8> &expected)
    {
        const AcquisitionRun &e = mWindow->run();
        const QAbstractItemModel *rows = list()->model();
        QCOMPARE(rows->rowCount(), int(expected.size()));
        for (int r = 0; r < rows->rowCount(); ++r) {
            const quint8 value = expected.at(r);
            QCOMPARE(rows->index(r, 0).data().toString(), QString::number(r + 1));
            QCOMPARE(rows->index(r, 1).data().toString(), QString::number(value));
            QCOMPARE(rows->index(r, 2).data().toString(), hexText(value));
            QCOMPARE(rows->index(r, 3).data().toString(), secondsText(e, r + 1));
        }
    }

    std::unique_ptr<AcquisitionTestEnvironment> mEnv;
    // The link on a thread of its own, as the program has it.
    std::unique_ptr<LinkThread> mLinkThread;
    std::unique_ptr<ADINControlWindow> mWindow;
    std::unique_ptr<BoardSimProcess> mSim;
    QStringList mOfferedNames;
    QString mChosenFile;
};

void TestResultsLive::init()
{
    mEnv = std::make_unique<AcquisitionTestEnvironment>();
    mLinkThread = std::make_unique<LinkThread>(Platform::serialPortService());
    mWindow = std::make_unique<ADINControlWindow>();
    mWindow->show();
    gCountGetPort = 0;
    mOfferedNames.clear();
    mChosenFile.clear();
    mWindow->resultViews().SetSaveDialog([this](QWidget *, const QString &name, const QStringList &, QString *) {
        mOfferedNames << name;
        return mChosenFile;
    });
}

void TestResultsLive::cleanup()
{
    mWindow.reset();
    mLinkThread.reset();
    mEnv.reset();
    mSim.reset();
}

void TestResultsLive::liveListFollowsTheRun()
{
    startSim();
    control<QComboBox>("GraphTypePM")->setCurrentIndex(cListView);
    mWindow->ShowAdCB->setChecked(true);
    QVERIFY(list()->isVisible());
    QCOMPARE(list()->model()->rowCount(), 0);

    // Samples are told one by one; the list follows them a screen frame at a time, each frame
    // appending every row that came since the last one and selecting the newest.
    QList<qint64> told;
    QList<LiveFrame> frames;
    QObject watch;
    connect(&mWindow->run(), &AcquisitionRun::sampleTaken, &watch, [&told](qint64 index) { told << index; });
    connect(list()->selectionModel(), &QItemSelectionModel::selectionChanged, &watch, [this, &frames] {
        QList<int> selected;
        for (const QModelIndex &row : list()->selectionModel()->selectedRows())
            selected << row.row();
        if (!selected.isEmpty())
            frames.append({list()->model()->rowCount(), selected});
    });
    QSignalSpy inserted(list()->model(), &QAbstractItemModel::rowsInserted);
    const auto checkLive = [&] {
        for (qsizetype i = 0; i < told.size(); ++i)
            QCOMPARE(told.at(i), qint64(i + 1));
        QVERIFY(!frames.isEmpty());
        for (const LiveFrame &frame : std::as_const(frames))
            QCOMPARE(frame.mSelected, QList<int>{frame.mRows - 1});
        // Rows are only ever appended below the last, never twice, never out of order, and never
        // past the samples taken. (A frame that falls between the last sample and the stop shows
        // that sample's row too, though it is not told live.)
        int next = 0;
        for (const QList<QVariant> &insert : std::as_const(inserted)) {
            QCOMPARE(insert.at(1).toInt(), next);
            next = insert.at(2).toInt() + 1;
        }
        QVERIFY2(next <= mWindow->run().mData.UBound(), qPrintable(QStringLiteral("%1 rows").arg(next)));
    };

    // A run of eight: the stop comes with the eighth sample, which the stop's rebuild shows.
    setUpRun(QStringLiteral("8"));
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mWindow->AcquisitionPB->text(), cStop);
    QTRY_COMPARE_WITH_TIMEOUT(mWindow->AcquisitionPB->text(), cStart, cRunTimeoutMs);

    // The simulator logs a byte just after it has sent it: its log may lag a moment behind.
    QTRY_COMPARE_WITH_TIMEOUT(answeredValues(*mSim).size(), 8, cRunTimeoutMs);
    const QList<quint8> firstRun = answeredValues(*mSim);
    QCOMPARE(samples(mWindow->run()), firstRun);
    QCOMPARE(told.size(), 7);
    checkLive();
    if (QTest::currentTestFailed())
        return;
    checkRowsShowSamples(firstRun);
    if (QTest::currentTestFailed())
        return;

    // A new run: the first run's rows are gone at the start, before any sample of the new one.
    told.clear();
    frames.clear();
    inserted.clear();
    setUpRun(QString());
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mWindow->AcquisitionPB->text(), cStop);
    QCOMPARE(mWindow->run().mData.UBound(), 0);
    QCOMPARE(list()->model()->rowCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 3, cRunTimeoutMs);
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mWindow->AcquisitionPB->text(), cStart);
    checkLive();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    // The stop may cut an exchange short: its answer is no sample.
    const QList<quint8> secondRun = samples(mWindow->run());
    QVERIFY(secondRun.size() >= 3);
    QTRY_VERIFY_WITH_TIMEOUT(answeredValues(*mSim).size() >= firstRun.size() + secondRun.size(), cRunTimeoutMs);
    QCOMPARE(answeredValues(*mSim).mid(firstRun.size(), secondRun.size()), secondRun);
    checkRowsShowSamples(secondRun);
}

void TestResultsLive::autoStopShowsTheLastRow()
{
    startSim();
    control<QComboBox>("GraphTypePM")->setCurrentIndex(cListView);
    mWindow->ShowAdCB->setChecked(true);
    // More rows than the list shows at once; the stop comes with the last sample.
    setUpRun(QStringLiteral("40"));
    mWindow->EditField1->setText(QStringLiteral("0"));
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(mWindow->AcquisitionPB->text(), cStart, cRunTimeoutMs);

    QCOMPARE(list()->model()->rowCount(), 40);
    const QModelIndexList selected = list()->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), 39);
    // Row 40 is in sight without a scroll.
    const QRect last = list()->visualRect(list()->model()->index(39, 0));
    QVERIFY2(list()->viewport()->rect().contains(last), qPrintable(QStringLiteral("%1,%2").arg(last.top()).arg(last.bottom())));
}

void TestResultsLive::viewsAndExportAfterARun()
{
    startSim();
    control<QComboBox>("GraphTypePM")->setCurrentIndex(cListView);
    setUpRun(QStringLiteral("12"));
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mWindow->AcquisitionPB->text(), cStop);
    QCOMPARE(control<QLabel>("Res_CountST")->text(), QStringLiteral("--"));
    QTRY_COMPARE_WITH_TIMEOUT(mWindow->AcquisitionPB->text(), cStart, cRunTimeoutMs);

    const AcquisitionRun &e = mWindow->run();
    QTRY_COMPARE_WITH_TIMEOUT(answeredValues(*mSim).size(), 12, cRunTimeoutMs);
    const QList<quint8> values = answeredValues(*mSim);
    QCOMPARE(samples(e), values);
    QCOMPARE(e.mTargetName, QStringLiteral("AD 0"));
    checkRowsShowSamples(values);

    // Statistics, worked out here from the board's answers.
    const qint64 n = values.size();
    quint64 sum = 0;
    for (quint8 v : values)
        sum += v;
    const double average = double(sum) / double(n);
    double squares = 0.0;
    for (quint8 v : values)
        squares += (v - average) * (v - average);
    const double standardError = std::sqrt(squares / double(n - 1)) / std::sqrt(double(n));
    const quint8 minimum = *std::min_element(values.begin(), values.end());
    const quint8 maximum = *std::max_element(values.begin(), values.end());
    QCOMPARE(control<QLabel>("Res_CountST")->text(), QString::number(n));
    QCOMPARE(control<QLabel>("Res_SumST")->text(), QString::number(sum));
    QCOMPARE(control<QLabel>("Res_MinST")->text(), QString::number(minimum));
    QCOMPARE(control<QLabel>("Res_MaxST")->text(), QString::number(maximum));
    QCOMPARE(control<QLabel>("Res_AverageST")->text(), NumberPattern::Format(average, u"#.0"));
    QCOMPARE(control<QLabel>("Res_StdDivST")->text(), u'±' + NumberPattern::Format(standardError, u"#.0"));

    // Line graph: the first sample at the left edge, the last at its column, full scale 255.
    ResultViews &views = mWindow->resultViews();
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    control<QComboBox>("GraphTypePM")->setCurrentIndex(0);
    QVERIFY(control<QWidget>("ResCV")->isVisible());
    QVERIFY(!list()->isVisible());
    QCOMPARE(views.mResPic.size(), QSize(ResultGraph::cWidth, ResultGraph::cHeight));
    QCOMPARE(views.mResPic.pixel(0, 255 - values.first()), black);
    const int lastX = int(double(ResultGraph::cWidth) / double(n) * double(n - 1));
    QCOMPARE(views.mResPic.pixel(lastX, 255 - values.last()), black);
    QCOMPARE(views.mResPic.pixel(255, 0), white);

    // Histogram of 32 bins: the bottom row is black exactly under the bins that hold a sample.
    control<QComboBox>("GraphTypePM")->setCurrentIndex(1);
    QVERIFY(control<QComboBox>("HistDivPM")->isEnabled());
    QCOMPARE(control<QComboBox>("HistDivPM")->currentIndex(), 3);
    QCOMPARE(views.mHistMax, qint32(3 * n / 4));
    QSet<int> filledBins;
    for (quint8 v : values)
        filledBins.insert(v / 8);
    for (int x = 0; x < ResultGraph::cWidth; ++x)
        QCOMPARE(views.mResPic.pixel(x, 255), filledBins.contains(x / 8) ? black : white);

    // Export from the list: the offered name counts the presses, the file holds the run exactly.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    control<QComboBox>("GraphTypePM")->setCurrentIndex(cListView);
    auto *excel = control<QPushButton>("ResExcelPB");
    QVERIFY(excel->isVisible());
    QTest::mouseClick(excel, Qt::LeftButton);   // cancelled
    mChosenFile = dir.filePath(QStringLiteral("AD 0 002.xls"));
    QTest::mouseClick(excel, Qt::LeftButton);
    QCOMPARE(mOfferedNames, (QStringList{QStringLiteral("AD 0 001.xls"), QStringLiteral("AD 0 002.xls")}));
    // Only where it went is told.
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
    QCOMPARE(mEnv->mPrompts.mDialogs.first().mMessage, QStringLiteral("書き出しました。"));

    QByteArray expected("#\tDec\tHex\tTime (s)\t\r");
    for (qint64 i = 1; i <= n; ++i) {
        const quint8 v = values.at(i - 1);
        expected += QByteArray::number(i) + '\t' + QByteArray::number(v) + '\t' + hexText(v).toLatin1() + '\t'
            + secondsText(e, i).toLatin1() + "\t\r";
    }
    QFile written(mChosenFile);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QCOMPARE(bytes, expected);
    QVERIFY(!bytes.contains('\n'));
    QCOMPARE(bytes.count('\r'), int(n + 1));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("AD 0 002.xls")});
}

QTEST_MAIN(TestResultsLive)
#include "tst_results_live.moc"

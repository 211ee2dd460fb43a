/*
 * Exercises the results pane through its own widgets, looked up by object name: statistics labels,
 * line graph, histogram, data list, file export and copying. Before a test runs, init() builds a
 * window, an engine and the ResultViews that joins them; a test then puts samples into the engine,
 * switches the view or calls the pane, and reads back label texts, pixels, rows or files. Dialogs
 * do not wait for a person: a lambda answers the save dialog from mChosenFile and mChosenType, and
 * RecordingPrompts answers the messages. The samples go to the engine alone, so a test has to
 * trigger the refresh itself. cleanup() takes the window down before the engine.
 */
#include "FindControl.h"
#include "acquisition/AcquisitionRun.h"
#include "link/Module1.h"
#include "platform/MicroClock.h"
#include "results/ResultListModel.h"
#include "results/ResultViews.h"
#include "results/SavedRun.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Records the message dialogs instead of showing them.
class RecordingPrompts final : public UserPrompts
{
public:
    void beep() override {}
    // Answers at once with mAnswer, so an export that asks a question goes on within the same call
    // and the test can look at the request afterwards.
    int msgDlg(const MsgDlgRequest &request) override
    {
        mDialogs.append(request);
        return mAnswer;
    }
    void showPortSettings() override {}
    void messageBox(const QString &) override {}

    // In the order asked. init() empties the list, because this object lives as long as the test
    // class and would carry requests over into the next test.
    QList<MsgDlgRequest> mDialogs;
    // In exportAsksBeforeReplacingAnUnseenFile() 0 keeps the existing file and 1 lets it be
    // replaced.
    int mAnswer = 1;
};

// Compares with full black exactly, so a grey pixel counts as not black. The point must lie inside
// the picture.
bool IsBlack(const QImage &picture, int x, int y)
{
    return picture.pixel(x, y) == qRgb(0, 0, 0);
}

}

// Qt Test runs init() before and cleanup() after each test slot, and again for each row of a data
// table, so a test starts without the samples, dialogs or offered names of another.
class TestResultViews : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void layout_data();
    void layout();
    void listSettings();
    void calcResult();
    void calcResultWithoutSamples();
    void viewSelection_data();
    void viewSelection();
    void binMenuRedraws();
    void graphKeepsTheRunsScale();
    void liveListAndNewRun();
    void exportButton();
    void exportTypes_data();
    void exportTypes();
    void exportAsksBeforeReplacingAnUnseenFile();
    void exportFailureIsReported();
    void exportCancelledLeavesTheOldFile();
    void exportWritesTheRowsOfItsStart();
    void statisticsShowWholeNumbers();
    void copyRows();

private:
    // Searches below mWindow, so it can be used only between init() and cleanup().
    template<typename T> T *Control(const char *name) const { return FindControl<T>(mWindow.get(), name); }
    void AddSample(int value, double secondsAfterStart);
    void SelectView(int index);

    // Declared before mEngine, so plain member destruction would take the engine first. cleanup()
    // resets both by hand to get the other order.
    std::unique_ptr<QWidget> mWindow;
    std::unique_ptr<AcquisitionRun> mEngine;
    // Created by init() with the window as its first argument and not deleted by this class. It
    // must not be used once cleanup() has reset the window.
    ResultViews *mViews = nullptr;
    RecordingPrompts mPrompts;
    // Gets one entry for each save dialog, cancelled ones included, so its length tells how often
    // the pane asked.
    QStringList mOfferedNames;
    // Replaced at each save dialog and not cleared by init(), so read it only after an export in
    // the same test.
    QStringList mOfferedFilters;
    // An empty name stands for a cancelled dialog, which is what init() sets up.
    QString mChosenFile;
    // The type the person picks: an index into the offered filters.
    int mChosenType = 0;
};

// The engine has to exist before the views, which take it by reference, and the save dialog has to
// be replaced before a test can export.
void TestResultViews::init()
{
    mWindow = std::make_unique<QWidget>();
    // Large enough for the places in layout_data(): the canvas ends at x 249 + 256 = 505 and the
    // bottom menus at y 296 + 20 = 316.
    mWindow->setFixedSize(525, 329);
    mEngine = std::make_unique<AcquisitionRun>(Platform::microClock());
    // In microseconds, and deliberately not 0 as far as the tests are concerned: a sample at
    // 0.0123 s is stored as 1012300 and must still be listed as .012, which fails if the start is
    // not subtracted.
    mEngine->mStartTime = 1e6;
    mViews = new ResultViews(mWindow.get(), *mEngine);
    mOfferedNames.clear();
    mChosenFile.clear();
    mChosenType = 0;
    // Answers for the person. The filter taken goes back through chosen and the path is the return
    // value, just as typed, so adding a missing extension is left to the pane.
    mViews->SetSaveDialog([this](QWidget *, const QString &name, const QStringList &filters, QString *chosen) {
        mOfferedNames << name;
        mOfferedFilters = filters;
        // The first type comes chosen.
        if (*chosen != filters.value(0))
            return QString();
        *chosen = filters.value(mChosenType);
        return mChosenFile;
    });
    mPrompts.mDialogs.clear();
    mPrompts.mAnswer = 1;
    // The prompts are set for Module1 as a whole and not for one pane, so cleanup() has to take
    // the pointer out again.
    Module1::SetPrompts(&mPrompts);
    // The number in the offered file name comes from this global: from 0, the first export offers
    // 001. Left alone, the names would depend on which tests ran before.
    gCountGetPort = 0;
}

// The window goes before the engine because the views made in init() were given a reference to
// that engine.
void TestResultViews::cleanup()
{
    Module1::SetPrompts(nullptr);
    mWindow.reset();
    mEngine.reset();
}

// Turns seconds after the start into absolute microseconds: 0.5 with a start of 1e6 is stored as
// 1.5e6. The value is cut to eight bits, so callers stay within 0 to 255. The pane is not told; a
// test follows up with AddResList(), CalcResult() or a change of view.
void TestResultViews::AddSample(int value, double secondsAfterStart)
{
    mEngine->mData.Append(ADINDataClass(quint8(value), mEngine->mStartTime + secondsAfterStart * 1e6));
}

// 0 is the line graph, 1 the histogram and 2 the data list. A combo box signals a change only when
// the index differs, so choosing the current view again redraws nothing.
void TestResultViews::SelectView(int index)
{
    Control<QComboBox>("GraphTypePM")->setCurrentIndex(index);
}

// Captions and values alternate in four columns at x 5, 60, 115 and 170, in rows 20 pixels apart.
// ResCV and ResLB share one place, as do HistDivPM and ResExcelPB; the last column says which of
// the two shows in the line graph view that the pane starts with.
void TestResultViews::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");

    const QString none = QStringLiteral("--");
    QTest::newRow("StaticText6") << "StaticText6" << QRect(5, 210, 50, 20) << "平均値:" << true;
    QTest::newRow("Res_AverageST") << "Res_AverageST" << QRect(60, 210, 50, 20) << none << true;
    QTest::newRow("StaticText9") << "StaticText9" << QRect(115, 210, 50, 20) << "標準誤差:" << true;
    QTest::newRow("Res_StdDivST") << "Res_StdDivST" << QRect(170, 210, 50, 20) << none << true;
    QTest::newRow("StaticText7") << "StaticText7" << QRect(5, 230, 50, 20) << "最小値:" << true;
    QTest::newRow("Res_MinST") << "Res_MinST" << QRect(60, 230, 50, 20) << none << true;
    QTest::newRow("StaticText12") << "StaticText12" << QRect(115, 230, 50, 20) << "最大値:" << true;
    QTest::newRow("Res_MaxST") << "Res_MaxST" << QRect(170, 230, 50, 20) << none << true;
    QTest::newRow("StaticText5") << "StaticText5" << QRect(5, 250, 50, 20) << "データ数:" << true;
    QTest::newRow("Res_CountST") << "Res_CountST" << QRect(60, 250, 50, 20) << none << true;
    QTest::newRow("StaticText10") << "StaticText10" << QRect(115, 250, 50, 20) << "合計値:" << true;
    QTest::newRow("Res_SumST") << "Res_SumST" << QRect(170, 250, 50, 20) << none << true;
    // This pair is hidden but still kept up to date: calcResult() reads an interval from
    // Res_IntervalST.
    QTest::newRow("StaticText15") << "StaticText15" << QRect(5, 270, 50, 20) << "平均間隔:" << false;
    QTest::newRow("Res_IntervalST") << "Res_IntervalST" << QRect(60, 270, 50, 20) << none << false;
    QTest::newRow("ResCV") << "ResCV" << QRect(249, 18, 256, 256) << "" << true;
    QTest::newRow("ResLB") << "ResLB" << QRect(249, 18, 256, 256) << "" << false;
    QTest::newRow("GraphTypePM") << "GraphTypePM" << QRect(249, 296, 144, 20) << "折れ線グラフ" << true;
    QTest::newRow("HistDivPM") << "HistDivPM" << QRect(405, 296, 100, 20) << "32分割(8)" << true;
    QTest::newRow("ResExcelPB") << "ResExcelPB" << QRect(405, 296, 100, 20) << "Excelで出力" << false;
}

void TestResultViews::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, shown);

    auto *control = mWindow->findChild<QWidget *>(name);
    QVERIFY(control);
    // geometry() is relative to the parent, so the expected places hold only for direct children
    // of the window.
    QCOMPARE(control->parentWidget(), mWindow.get());
    QCOMPARE(control->geometry(), geometry);
    // isVisible() would be false for all of them, since the window is not shown here. isHidden()
    // tells whether the control itself was hidden.
    QCOMPARE(!control->isHidden(), shown);
    // A control of another class, such as the table ResLB, has no text to compare, and its text
    // column is ignored.
    if (auto *label = qobject_cast<QLabel *>(control)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    } else if (auto *menu = qobject_cast<QComboBox *>(control)) {
        QCOMPARE(menu->currentText(), text);
    } else if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), text);
    }
}

void TestResultViews::listSettings()
{
    auto *graphType = Control<QComboBox>("GraphTypePM");
    QCOMPARE(graphType->count(), 3);
    QCOMPARE(graphType->itemText(1), QStringLiteral("ヒストグラム"));
    QCOMPARE(graphType->itemText(2), QStringLiteral("データ一覧"));
    auto *histDiv = Control<QComboBox>("HistDivPM");
    QStringList bins;
    for (int i = 0; i < histDiv->count(); ++i)
        bins << histDiv->itemText(i);
    // The number of bins times the width in brackets is 256 in each item, and the width doubles
    // from one to the next: index 3 is 32 bins of 8 values, index 7 is 2 bins of 128.
    QCOMPARE(bins, (QStringList{"256分割(1)", "128分割(2)", "64分割(4)", "32分割(8)", "16分割(16)", "8分割(32)",
                                "4分割(64)", "2分割(128)"}));
    // The bins matter to the histogram alone, and the pane starts with the line graph.
    QVERIFY(!histDiv->isEnabled());

    auto *list = Control<QTableView>("ResLB");
    QCOMPARE(list->model()->columnCount(), 4);
    QCOMPARE(list->columnWidth(0), 30);
    QCOMPARE(list->columnWidth(1), 70);
    QCOMPARE(list->columnWidth(2), 50);
    // The first three columns take 30 + 70 + 50 = 150 pixels, and the time column gets what is
    // left of the list's width.
    QVERIFY(list->horizontalHeader()->stretchLastSection());
    QCOMPARE(list->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QVERIFY(!list->horizontalHeader()->sectionsMovable());
    QVERIFY(!list->horizontalHeader()->isHidden());
    QVERIFY(list->verticalHeader()->isHidden());
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!list->showGrid());
    QVERIFY(!list->dragEnabled());
    QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(list->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Time (s)"));
}

void TestResultViews::calcResult()
{
    for (int v : {10, 20, 30})
        AddSample(v, 0.5);
    // In milliseconds with a fraction. The label shows whole ones, rounded and not cut: 12.6
    // becomes 13ms.
    mEngine->mAcqireSpeed = 12.6;
    mViews->CalcResult();

    QStringList texts;
    for (const char *name : {"Res_AverageST", "Res_StdDivST", "Res_MinST", "Res_MaxST", "Res_CountST", "Res_SumST",
                             "Res_IntervalST"})
        texts << Control<QLabel>(name)->text();
    // The spread shown is the standard error of the mean. The squared deviations add up to 200,
    // divided by 3 − 1 that is 100, its root is 10, and 10 / √3 = 5.77 is shown as 5.8.
    QCOMPARE(texts, (QStringList{"20.0", "±5.8", "10", "30", "3", "60", "13ms"}));
    QCOMPARE(mViews->mStatistics.mAverage, 20.0);

    // The line graph view was refreshed: three points from (0, 245) rising to (170, 225).
    QVERIFY(IsBlack(mViews->mResPic, 0, 255 - 10));
    // Sample i of n stands at column i × 256 / n, cut to a whole number: the third of three is at
    // 2 × 256 / 3 = 170.
    QVERIFY(IsBlack(mViews->mResPic, 170, 255 - 30));

    mViews->ClearResult();
    for (const char *name : {"Res_AverageST", "Res_StdDivST", "Res_MinST", "Res_MaxST", "Res_CountST", "Res_SumST",
                             "Res_IntervalST"})
        QCOMPARE(Control<QLabel>(name)->text(), QStringLiteral("--"));
}

void TestResultViews::calcResultWithoutSamples()
{
    // A stale picture of an earlier run must go.
    mViews->mResPic.fill(Qt::black);
    // With the histogram chosen, the pane has to cope with bins that are all empty, where there is
    // no highest bar to scale by.
    SelectView(1);
    mViews->CalcResult();
    // Without samples there is no minimum, so the placeholder stands, while a count of 0 is a real
    // result and is shown as a number.
    QCOMPARE(Control<QLabel>("Res_MinST")->text(), QStringLiteral("--"));
    QCOMPARE(Control<QLabel>("Res_CountST")->text(), QStringLiteral("0"));
    QCOMPARE(mViews->mHistMax, 0);
    QCOMPARE(mViews->mResPic.pixel(128, 128), qRgb(255, 255, 255));
}

void TestResultViews::viewSelection_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("binsEnabled");
    QTest::addColumn<bool>("canvasShown");
    QTest::addColumn<bool>("listShown");

    QTest::newRow("line graph") << 0 << false << true << false;
    QTest::newRow("histogram") << 1 << true << true << false;
    QTest::newRow("data list") << 2 << false << false << true;
}

// The two zeros share a bin, 200 gives the line graph a high point to look for, and all four
// values together give the list its row count.
void TestResultViews::viewSelection()
{
    QFETCH(int, index);
    QFETCH(bool, binsEnabled);
    QFETCH(bool, canvasShown);
    QFETCH(bool, listShown);
    for (int v : {0, 0, 200, 17})
        AddSample(v, 1.0);

    // Come from another view, so that the change handler runs.
    SelectView(index == 2 ? 0 : 2);
    SelectView(index);
    QCOMPARE(mViews->GraphTypeIndex(), index);
    QCOMPARE(Control<QComboBox>("HistDivPM")->isEnabled(), binsEnabled);
    QCOMPARE(!Control<QWidget>("ResCV")->isHidden(), canvasShown);
    QCOMPARE(!Control<QWidget>("ResLB")->isHidden(), listShown);
    QCOMPARE(!Control<QWidget>("ResExcelPB")->isHidden(), listShown);

    if (index == 2)
        QCOMPARE(mViews->ListModel().rowCount(), 4);
    // mHistMax is not the plain count of the fullest bin: two samples in it give 3 here, and eight
    // give 6 in binMenuRedraws().
    if (index == 1)
        QCOMPARE(mViews->mHistMax, 3);
    // The third of four samples stands at column 2 × 256 / 4 = 128, in row 255 − 200 = 55.
    if (index == 0)   // the rising segment from the second to the third sample
        QVERIFY(IsBlack(mViews->mResPic, 128, 255 - 200));
}

void TestResultViews::binMenuRedraws()
{
    for (int i = 0; i < 8; ++i)
        AddSample(17, 1.0);
    SelectView(1);
    // With bins of 8 values, 17 falls into bin 17 / 8 = 2, which covers columns 16 to 23. As the
    // only filled bin it reaches the top row, and column 24 is white down to the bottom row.
    QVERIFY(IsBlack(mViews->mResPic, 16, 0));
    QVERIFY(!IsBlack(mViews->mResPic, 24, 255));

    // No CalcResult() follows, so the menu's own handler has to redraw. Now 17 lies in the first
    // bin, columns 0 to 127.
    Control<QComboBox>("HistDivPM")->setCurrentIndex(7);   // two bins of 128
    QCOMPARE(mViews->mHistMax, 6);
    QVERIFY(IsBlack(mViews->mResPic, 127, 0));
    QVERIFY(!IsBlack(mViews->mResPic, 128, 255));
}

void TestResultViews::graphKeepsTheRunsScale()
{
    // A run on a one-bit input, then an A/D target chosen for the next run.
    mEngine->mRunMaxValue = 1;
    // If the graph took this value instead of the run's own, a sample of 1 would be drawn near the
    // bottom, at row 254.
    mEngine->mMaxValue = 255;
    AddSample(0, 1.0);
    AddSample(1, 2.0);
    // The line graph is already the current view, so the test has to leave it and come back to get
    // it drawn with these samples.
    SelectView(2);
    SelectView(0);
    // The value 1 is full scale on the run's own scale: the line reaches the top row.
    QVERIFY(IsBlack(mViews->mResPic, 128, 0));
}

void TestResultViews::liveListAndNewRun()
{
    SelectView(2);
    auto *list = Control<QTableView>("ResLB");
    for (int i = 1; i <= 3; ++i) {
        AddSample(i, 0.1 * i);
        // Takes the number of the newest sample, counted from 1, once that sample is in the
        // engine's data.
        mViews->AddResList(i);
        mViews->SelectLastRow();
        QCOMPARE(list->model()->rowCount(), i);
        QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
        // The selection moves along with the newest row and does not pile up: after three samples
        // one row is selected, row 2 counted from 0.
        QCOMPARE(list->selectionModel()->selectedRows().first().row(), i - 1);
    }

    // A new run starts with an empty list, and its rows are numbered from 1 again alone.
    mEngine->mData.Clear();
    // Called after the data is cleared, so the list and the engine both begin the run empty.
    mViews->RunStarted();
    QCOMPARE(list->model()->rowCount(), 0);
    AddSample(50, 0.2);
    mViews->AddResList(1);
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->index(0, 1).data().toString(), QStringLiteral("50"));

    // The stop rebuilds the whole run.
    AddSample(60, 0.3);
    // The sample of 60 came without AddResList(), so the second row proves that the list was built
    // again from the engine's data.
    mViews->CalcResult();
    QCOMPARE(list->model()->rowCount(), 2);
}

void TestResultViews::exportButton()
{
    QTemporaryDir dir;
    AddSample(10, 0.0123);
    mEngine->mTargetName = QStringLiteral("AD 0");
    SelectView(2);
    auto *button = Control<QPushButton>("ResExcelPB");

    // Cancelled: the counter still moves on, nothing is written.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(gCountGetPort, 1);
    // The name is made of the target's name, a space, the counter in three digits and the
    // extension of the first type.
    QCOMPARE(mOfferedNames, QStringList{"AD 0 001.xls"});

    mChosenFile = dir.filePath(QStringLiteral("AD 0 002.xls"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(mOfferedNames.last(), QStringLiteral("AD 0 002.xls"));
    QFile written(mChosenFile);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // In this format each field is followed by a tab and a line ends with a carriage return alone.
    // The value 10 is 0A in hex, and 0.0123 s is written to the millisecond without its leading
    // zero.
    QCOMPARE(written.readAll(), QByteArray("#\tDec\tHex\tTime (s)\t\r1\t10\t0A\t.012\t\r"));
    // Told where it went, and nothing else.
    QCOMPARE(mPrompts.mDialogs.size(), 1);
    QCOMPARE(mPrompts.mDialogs.first().mMessage, QStringLiteral("書き出しました。"));
    QVERIFY(mPrompts.mDialogs.first().mExplanation.contains(QDir::toNativeSeparators(mChosenFile)));
    // The folder holds just the second export, so the cancelled one left no 001 file and the
    // writing left no temporary one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"AD 0 002.xls"});
}

void TestResultViews::exportTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("start");

    const QByteArray text("#\tDec\tHex\tTime (s)\t\r1\t10\t0A\t.012\t\r");
    // An .xlsx file is a ZIP package, which starts with these bytes. That is enough to tell it
    // from the two text formats.
    const QByteArray workbook("PK\x03\x04");
    const QByteArray comma("#,Dec,Hex,Time (s)\r\n1,10,0A,0.012\r\n");
    QTest::newRow("text as offered") << 0 << "AD 0 001.xls" << "AD 0 001.xls" << text;
    QTest::newRow("text, no extension") << 0 << "run" << "run.xls" << text;
    QTest::newRow("workbook, offered name turned .xlsx") << 1 << "AD 0 001.xlsx" << "AD 0 001.xlsx" << workbook;
    QTest::newRow("workbook") << 1 << "run.xlsx" << "run.xlsx" << workbook;
    QTest::newRow("CSV, no extension") << 2 << "run" << "run.csv" << comma;
    // What follows the dot here is not one of the known extensions, so it belongs to the name and
    // .csv is added after it.
    QTest::newRow("CSV, name with a dot") << 2 << "run 2.5 s" << "run 2.5 s.csv" << comma;
    // A name typed with a known extension says what it is, whatever the type chosen.
    QTest::newRow("text type, data.csv typed") << 0 << "data.csv" << "data.csv" << comma;
    QTest::newRow("text type, data.xlsx typed") << 0 << "data.xlsx" << "data.xlsx" << workbook;
    QTest::newRow("CSV type, workbook name") << 2 << "run.xlsx" << "run.xlsx" << workbook;
    QTest::newRow("workbook type, text name") << 1 << "AD 0 001.xls" << "AD 0 001.xls" << text;
    // The extension is recognised whatever its case, and the name stays as typed.
    QTest::newRow("extension in capitals") << 0 << "RUN.CSV" << "RUN.CSV" << comma;
}

// The expected file must be the only one in the folder, which also rules out a second one under
// the name as typed.
void TestResultViews::exportTypes()
{
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QByteArray, start);

    QTemporaryDir dir;
    AddSample(10, 0.0123);
    mEngine->mTargetName = QStringLiteral("AD 0");
    SelectView(2);
    mChosenType = type;
    mChosenFile = dir.filePath(typed);
    QTest::mouseClick(Control<QPushButton>("ResExcelPB"), Qt::LeftButton);

    QCOMPARE(mOfferedFilters, (QStringList{"タブ区切りテキスト (*.xls)", "Excel ブック (*.xlsx)", "CSV (*.csv)"}));
    // Told where it went: the name written, with its extension.
    QCOMPARE(mPrompts.mDialogs.size(), 1);
    QVERIFY(mPrompts.mDialogs.first().mExplanation.contains(QDir::toNativeSeparators(dir.filePath(written))));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
    QFile file(dir.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith(start));
}

void TestResultViews::exportAsksBeforeReplacingAnUnseenFile()
{
    QTemporaryDir dir;
    AddSample(10, 0.0123);
    SelectView(2);
    // The dialog was answered with a name without extension; the workbook's name it has not shown.
    const QString workbook = dir.filePath(QStringLiteral("run.xlsx"));
    QFile old(workbook);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    mChosenType = 1;
    mChosenFile = dir.filePath(QStringLiteral("run"));

    mPrompts.mAnswer = 0;
    mViews->ResExcelPB_Action();
    // The question is the only dialog: after a refusal there is neither a success message nor a
    // failure to report.
    QCOMPARE(mPrompts.mDialogs.size(), 1);
    QVERIFY2(mPrompts.mDialogs.first().mMessage.contains(QStringLiteral("run.xlsx")),
             qPrintable(mPrompts.mDialogs.first().mMessage));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    // The same QFile is opened again further down, and opening one that is still open fails.
    old.close();

    mPrompts.mAnswer = 1;
    mViews->ResExcelPB_Action();
    QVERIFY(old.open(QIODevice::ReadOnly));
    QVERIFY(old.readAll().startsWith("PK"));
    // The name without extension was only an answer to the dialog; nothing may be written under
    // it.
    QVERIFY(!QFile::exists(mChosenFile));
}

void TestResultViews::exportFailureIsReported()
{
    QTemporaryDir dir;
    AddSample(10, 0.5);
    SelectView(2);
    // The folder "gone" is not created, so the file cannot be opened for writing.
    mChosenFile = dir.filePath(QStringLiteral("gone/AD 0 001.xls"));
    mViews->ResExcelPB_Action();

    // No target name was set in this test, so the offered name begins with the space that would
    // follow it.
    QCOMPARE(mOfferedNames, QStringList{" 001.xls"});
    QCOMPARE(mPrompts.mDialogs.size(), 1);
    const MsgDlgRequest &dialog = mPrompts.mDialogs.first();
    QCOMPARE(dialog.mIcon, 2);
    QCOMPARE(dialog.mAction, QStringLiteral("OK"));
    // No text for a cancel button: a failure can only be acknowledged.
    QVERIFY(dialog.mCancel.isEmpty());
    QVERIFY2(dialog.mMessage.contains(QStringLiteral("AD 0 001.xls")), qPrintable(dialog.mMessage));
    QVERIFY2(dialog.mExplanation.contains(QStringLiteral("フォルダ")), qPrintable(dialog.mExplanation));
    QVERIFY(!QFile::exists(mChosenFile));
}

void TestResultViews::exportCancelledLeavesTheOldFile()
{
    QTemporaryDir dir;
    // A workbook of a million rows takes seconds: long enough to be cancelled.
    mEngine->mData.Reserve(1000000);
    for (int i = 1; i <= 1000000; ++i)
        AddSample(i & 0xFF, i * 0.01);
    SelectView(2);
    mChosenType = 1;
    mChosenFile = dir.filePath(QStringLiteral("run.xlsx"));
    QFile old(mChosenFile);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    bool cancelled = false;
    QTimer watch;
    // Runs while ResExcelPB_Action() is still at work, so the export has to handle events as it
    // writes. Until the progress dialog is visible the timer just tries again; then it stops
    // itself first, so that the button is clicked once.
    connect(&watch, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        watch.stop();
        cancelled = dialog->labelText().contains(QStringLiteral("run.xlsx"));
        dialog->findChild<QPushButton *>()->click();
    });
    watch.start(5);
    QSignalSpy exported(mViews, &ResultViews::exported);
    mViews->ResExcelPB_Action();

    // Also fails if the export ended before its dialog could be caught, in which case the checks
    // below would say nothing about a cancel.
    QVERIFY(cancelled);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    old.close();
    // Nothing else is left behind, and a cancel is no failure to report.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"run.xlsx"});
    QVERIFY(mPrompts.mDialogs.isEmpty());
    QCOMPARE(exported.size(), 0);
}

void TestResultViews::exportWritesTheRowsOfItsStart()
{
    QTemporaryDir dir;
    constexpr int cRows = 200000;
    for (int i = 1; i <= cRows; ++i)
        AddSample(i & 0xFF, i * 0.01);
    SelectView(2);
    mChosenType = 1;
    mChosenFile = dir.filePath(QStringLiteral("run.xlsx"));
    // The run goes on while the workbook is written: samples come and the list follows them.
    int added = 0;
    QTimer run;
    // The added times start beyond 10000 s, after the last prepared sample at 200000 × 0.01 = 2000
    // s, so times keep rising. Their value is 7, to tell them from the prepared ones.
    connect(&run, &QTimer::timeout, this, [&] {
        for (int i = 0; i < 1000; ++i)
            AddSample(7, 1e4 + ++added);
        mViews->AddResList(mEngine->mData.UBound());
    });
    run.start(1);
    QSignalSpy exported(mViews, &ResultViews::exported);
    mViews->ResExcelPB_Action();
    run.stop();

    // If the timer had not fired during the export, the row count below would be right without
    // proving anything.
    QVERIFY(added > 0);
    QCOMPARE(exported.size(), 1);
    QCOMPARE(exported.first().first().toString(), mChosenFile);
    const SavedRun written = SavedRun::Read(mChosenFile);
    QVERIFY2(written.IsValid(), qPrintable(written.mError));
    QCOMPARE(written.mData.UBound(), qint64(cRows));
    // 200000 & 0xFF is 64, not the 7 of the samples added meanwhile. Samples are counted from 1,
    // so cRows is the index of the last one.
    QCOMPARE(written.mData[cRows].mValue, quint8(cRows & 0xFF));
}

void TestResultViews::statisticsShowWholeNumbers()
{
    // 200,000 samples of 255: the sum has eight digits, more than the field's width at its size.
    for (int i = 0; i < 200000; ++i)
        AddSample(255, i * 0.01);
    mViews->CalcResult();
    for (const char *name : {"Res_AverageST", "Res_StdDivST", "Res_MinST", "Res_MaxST", "Res_CountST", "Res_SumST"}) {
        const QLabel *label = Control<QLabel>(name);
        // The label must stay 50 pixels wide, as the next check shows, so a long number has to fit
        // by a smaller font.
        QVERIFY2(QFontMetricsF(label->font()).horizontalAdvance(label->text()) <= label->contentsRect().width(), name);
        QCOMPARE(label->geometry().width(), 50);
    }
    QCOMPARE(Control<QLabel>("Res_SumST")->text(), QStringLiteral("51000000"));
    QCOMPARE(Control<QLabel>("Res_CountST")->text(), QStringLiteral("200000"));
    // The next run's "--" has the labels' own size again.
    mViews->ClearResult();
    // The caption beside the sum is the measure for the normal size, since it holds no number that
    // would have to be fitted.
    QCOMPARE(Control<QLabel>("Res_SumST")->font().pointSizeF(), Control<QLabel>("StaticText10")->font().pointSizeF());
}

void TestResultViews::copyRows()
{
    // Copied text differs from the exported file: lines end with a line feed, and no tab follows
    // the last field.
    const QByteArray heading("#\tDec\tHex\tTime (s)\n");
    auto *list = Control<QTableView>("ResLB");
    auto *contextCopy = list->findChild<QAction *>(QStringLiteral("ResLBCopy"));
    QVERIFY(contextCopy);
    QCOMPARE(contextCopy->text(), QStringLiteral("コピー"));
    QVERIFY(list->actions().contains(contextCopy));
    // With this policy Qt builds the context menu from the widget's own actions, which is why the
    // action must be in the list's actions().
    QCOMPARE(list->contextMenuPolicy(), Qt::ActionsContextMenu);

    // Nothing to copy: no rows, or a graph shown.
    SelectView(2);
    QVERIFY(!mViews->CanCopyRows());
    QVERIFY(!contextCopy->isEnabled());
    for (int i = 1; i <= 4; ++i)
        AddSample(i * 16, 0.25 * i);
    SelectView(0);
    QVERIFY(!mViews->CanCopyRows());
    SelectView(2);
    QVERIFY(mViews->CanCopyRows());
    QVERIFY(contextCopy->isEnabled());

    // None selected: every row.
    const QByteArray all = heading + "1\t16\t10\t.250\n2\t32\t20\t.500\n3\t48\t30\t.750\n4\t64\t40\t1.000\n";
    QCOMPARE(mViews->RowsText(), all);

    // Rows picked with Ctrl, and one more with Shift: in list order, each once.
    mWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
    const auto rowCenter = [list](int row) { return list->visualRect(list->model()->index(row, 0)).center(); };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowCenter(3));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter(0));
    // Ctrl moved the anchor to row 0, so Shift extends from there to row 1 and leaves row 3
    // selected. The rows were picked as 3, 0, 1 but must be copied as 0, 1, 3.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCenter(1));
    QCOMPARE(list->selectionModel()->selectedRows().size(), 3);
    const QByteArray picked = heading + "1\t16\t10\t.250\n2\t32\t20\t.500\n4\t64\t40\t1.000\n";
    QCOMPARE(mViews->RowsText(), picked);

    // The list's own key and its context menu item put the same text on the clipboard.
    QApplication::clipboard()->clear();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text().toLatin1(), picked);
    // Without a selection the same action copies all rows, a different text from the one already
    // on the clipboard, so an action that did nothing would be noticed.
    list->clearSelection();
    contextCopy->trigger();
    QCOMPARE(QApplication::clipboard()->text().toLatin1(), all);
}

// Widgets and the clipboard need a full QApplication, which this macro creates.
QTEST_MAIN(TestResultViews)
#include "tst_resultviews.moc"

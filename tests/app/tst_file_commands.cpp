// The File menu's commands and the list's copy through the real window, menu bar and link, the
// link talking to the board simulator over a real pseudo-terminal.

#include "FileBytes.h"
#include "FindControl.h"
#include "BoardModel.h"
#include "BoardSimProcess.h"
#include "TestEnvironment.h"
#include "acquisition/ADINControlWindow.h"
#include "app/FileCommands.h"
#include "link/ProgramReadOut.h"
#include "app/MainFrame.h"
#include "app/MenuBar1.h"
#include "link/TransSepaWindow.h"
#include "platform/SerialPortService.h"
#include "results/ResultViews.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString cStart = QStringLiteral("取得開始");
const QString cStop = QStringLiteral("ストップ");
constexpr int cWaitMs = 60000;
constexpr int cListView = 2;

// A one-bit input's run as the window exports it as comma-separated values.
const QByteArray cBitRun("#,Dec,Hex,Time (s)\r\n1,0,00,0.100\r\n2,1,01,0.200\r\n3,1,01,0.300\r\n4,0,00,0.400\r\n");

}

class TestFileCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void openShowsTheRunAndRefusesAForeignFile();
    void openAsksBeforeReplacingATakenRun();
    void itemsFollowTheRunAndTheList();
    void savesTheProgram();
    void silentBoardWritesNothing();
    void cancelledReadOutLeavesNoFileAndTheLinkUsable();

private:
    template<typename T> T *control(const char *name) const { return FindControl<T>(mWindow, name); }
    QAction *item(const char *name) const { return mMenuBar->Item(QLatin1String(name)); }
    QString label(const char *name) const { return control<QLabel>(name)->text(); }
    bool startBoard(const QStringList &options = {})
    {
        mSim = std::make_unique<BoardSimProcess>(
            QStringList{QStringLiteral("--fast"), QStringLiteral("--idle-reset"), QStringLiteral("0")} + options);
        if (!mSim->start())
            return false;
        mEnv->choosePort(mSim->devicePath());
        Platform::serialPortService().addNamedPath(mSim->devicePath());
        return true;
    }

    std::unique_ptr<TestEnvironment> mEnv;
    std::unique_ptr<TransSepaWindow> mLink;
    std::unique_ptr<MainFrame> mFrame;
    std::unique_ptr<FileCommands> mFiles;
    std::unique_ptr<BoardSimProcess> mSim;
    ADINControlWindow *mWindow = nullptr;
    MenuBar1 *mMenuBar = nullptr;
    QTemporaryDir mDir;
    QStringList mOfferedNames;
    QString mChosenFile;
};

void TestFileCommands::init()
{
    mEnv = std::make_unique<TestEnvironment>(QStringLiteral("MarnookFileCommandsTest"));
    mLink = std::make_unique<TransSepaWindow>(Platform::serialPortService());
    // As the program puts them together at start-up.
    mWindow = new ADINControlWindow;
    mMenuBar = new MenuBar1;
    mFrame = std::make_unique<MainFrame>(mWindow, mMenuBar);
    mFiles = std::make_unique<FileCommands>(*mWindow, *mMenuBar);
    mWindow->OpenAsStandAlone();
    mWindow->mCloseAndQuit = false;
    mFrame->show();
    mOfferedNames.clear();
    mChosenFile.clear();
    mFiles->SetSaveDialog([this](QWidget *, const QString &name) {
        mOfferedNames << name;
        return mChosenFile;
    });
    mFiles->SetOpenDialog([this](QWidget *) {
        mOfferedNames << QStringLiteral("open");
        return mChosenFile;
    });
}

void TestFileCommands::cleanup()
{
    mFiles.reset();
    mFrame.reset();
    mLink.reset();
    mEnv.reset();
    mSim.reset();
}

void TestFileCommands::openShowsTheRunAndRefusesAForeignFile()
{
    const QString runFile = mDir.filePath(QStringLiteral("IN 5 003.csv"));
    WriteFileBytes(runFile, cBitRun);
    mChosenFile = runFile;
    QVERIFY(item("FileOpen")->isEnabled());
    item("FileOpen")->trigger();
    QCOMPARE(mOfferedNames, QStringList{"open"});
    QVERIFY(mEnv->mPrompts.mDialogs.isEmpty());

    // The last run now: statistics, the graph on the one-bit scale, the list, the export's name;
    // the target list names its target, the live line the file and its samples.
    const AcquisitionRun &engine = mWindow->run();
    QCOMPARE(engine.mTargetName, QStringLiteral("IN 5"));
    QCOMPARE(mWindow->TargetPM->currentText(), QStringLiteral("IN 5"));
    QCOMPARE(mWindow->ResultST->text(), QStringLiteral("IN 5 003.csv: 4件 / 100ms"));
    QCOMPARE(engine.mRunMaxValue, 1);
    QCOMPARE(label("Res_CountST"), QStringLiteral("4"));
    QCOMPARE(label("Res_SumST"), QStringLiteral("2"));
    QCOMPARE(label("Res_AverageST"), QStringLiteral(".5"));
    QCOMPARE(label("Res_MaxST"), QStringLiteral("1"));
    // The second sample, 1, at x 64 on the top row, as 255 would be on a byte's scale.
    QCOMPARE(mWindow->resultViews().mResPic.pixel(64, 0), qRgb(0, 0, 0));
    control<QComboBox>("GraphTypePM")->setCurrentIndex(cListView);
    const QAbstractItemModel *rows = control<QTableView>("ResLB")->model();
    QCOMPARE(rows->rowCount(), 4);
    QCOMPARE(rows->index(3, 3).data().toString(), QStringLiteral(".400"));

    // A file of another program: a message that names the line, and the run stays.
    const QString foreign = mDir.filePath(QStringLiteral("AD 0 004.xls"));
    WriteFileBytes(foreign, "#\tDec\tHex\tTime (s)\t\r1\t10\t0A\t.010\t\r2\t1x\t01\t.020\t\r");
    QVERIFY(!mFiles->OpenRun(foreign));
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
    const MsgDlgRequest &dialog = mEnv->mPrompts.mDialogs.first();
    QVERIFY2(dialog.mMessage.contains(QStringLiteral("AD 0 004.xls")), qPrintable(dialog.mMessage));
    QVERIFY2(dialog.mExplanation.startsWith(QStringLiteral("3行目を読めませんでした。")), qPrintable(dialog.mExplanation));
    QCOMPARE(engine.mTargetName, QStringLiteral("IN 5"));
    QCOMPARE(engine.mData.UBound(), 4);
    QCOMPARE(label("Res_CountST"), QStringLiteral("4"));
    QCOMPARE(rows->rowCount(), 4);
    QCOMPARE(mWindow->ResultST->text(), QStringLiteral("IN 5 003.csv: 4件 / 100ms"));

    // A file named by no target of the list: the list keeps its row, the live line names the file.
    const QString renamed = mDir.filePath(QStringLiteral("balance test.csv"));
    WriteFileBytes(renamed, cBitRun);
    QVERIFY(mFiles->OpenRun(renamed));
    QCOMPARE(engine.mTargetName, QStringLiteral("balance test"));
    QCOMPARE(mWindow->TargetPM->currentText(), QStringLiteral("IN 5"));
    QCOMPARE(mWindow->ResultST->text(), QStringLiteral("balance test.csv: 4件 / 100ms"));

    // A recording cut off in the middle of a row opens with its whole rows, and says so.
    const QString cut = mDir.filePath(QStringLiteral("IN 5 005.csv"));
    WriteFileBytes(cut, cBitRun + "5,1,01,0.5");
    QVERIFY(mFiles->OpenRun(cut));
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 2);
    QCOMPARE(mEnv->mPrompts.mDialogs.last().mExplanation,
             QStringLiteral("最後の行（6行目）は途中で切れていたため、読み込みませんでした。"));
    QCOMPARE(engine.mData.UBound(), 4);
    QCOMPARE(label("Res_CountST"), QStringLiteral("4"));
}

void TestFileCommands::openAsksBeforeReplacingATakenRun()
{
    QVERIFY(startBoard());
    const QString runFile = mDir.filePath(QStringLiteral("IN 5 003.csv"));
    WriteFileBytes(runFile, cBitRun);
    mChosenFile = runFile;
    const auto takeRun = [this] {
        mWindow->EditField1->setText(QStringLiteral("0"));
        mWindow->EditField3->setText(QStringLiteral("3"));
        QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(mWindow->AcquisitionPB->text(), cStart, cWaitMs);
        QCOMPARE(mWindow->run().mData.UBound(), 3);
    };
    takeRun();
    QVERIFY(mFiles->HasUnsavedRun());

    // Kept: the run that was taken stays.
    mEnv->mPrompts.mDialogAnswer = 0;
    item("FileOpen")->trigger();
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
    const MsgDlgRequest asked = mEnv->mPrompts.mDialogs.first();
    QCOMPARE(asked.mIcon, 3);
    QCOMPARE(asked.mAction, QStringLiteral("置き換える"));
    QCOMPARE(asked.mCancel, QStringLiteral("キャンセル"));
    QVERIFY2(asked.mMessage.contains(QStringLiteral("IN 5 003.csv")), qPrintable(asked.mMessage));
    QVERIFY2(asked.mExplanation.contains(QStringLiteral("3件")), qPrintable(asked.mExplanation));
    QCOMPARE(mWindow->run().mData.UBound(), 3);
    QCOMPARE(mWindow->run().mTargetName, QStringLiteral("AD 0"));

    // Replaced: the file's run is shown, and it is no unsaved work of its own.
    mEnv->mPrompts.mDialogAnswer = 1;
    QVERIFY(mFiles->OpenRun(runFile));
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 2);
    QCOMPARE(mWindow->run().mData.UBound(), 4);
    QVERIFY(!mFiles->HasUnsavedRun());
    QVERIFY(mFiles->OpenRun(runFile));
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 2);

    // A taken run that was exported is saved work: no question.
    takeRun();
    QVERIFY(mFiles->HasUnsavedRun());
    mWindow->resultViews().SetSaveDialog([this](QWidget *, const QString &, const QStringList &, QString *) {
        return mDir.filePath(QStringLiteral("kept.csv"));
    });
    control<QComboBox>("GraphTypePM")->setCurrentIndex(cListView);
    mWindow->resultViews().ResExcelPB_Action();
    QVERIFY(QFile::exists(mDir.filePath(QStringLiteral("kept.csv"))));
    QVERIFY(!mFiles->HasUnsavedRun());
    // The export told where it went; opening asks nothing.
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 3);
    QVERIFY(mFiles->OpenRun(runFile));
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 3);
}

void TestFileCommands::itemsFollowTheRunAndTheList()
{
    QVERIFY(startBoard());
    QVERIFY(item("FileOpen")->isEnabled());
    QVERIFY(item("FileSaveProgram")->isEnabled());
    QVERIFY(!item("EditCopy")->isEnabled());
    // Quit stays the last item.
    QCOMPARE(mMenuBar->FileMenu->actions().last(), item("FileQuit"));

    const QString runFile = mDir.filePath(QStringLiteral("IN 5 003.csv"));
    WriteFileBytes(runFile, cBitRun);
    QVERIFY(mFiles->OpenRun(runFile));
    QVERIFY(!item("EditCopy")->isEnabled());   // the graph is shown
    control<QComboBox>("GraphTypePM")->setCurrentIndex(cListView);
    QVERIFY(item("EditCopy")->isEnabled());

    // The key of Edit > Copy with the focus outside the list copies the whole list.
    mFrame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mFrame.get()));
    control<QComboBox>("GraphTypePM")->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), control<QComboBox>("GraphTypePM"));
    QApplication::clipboard()->clear();
    QTest::keyClick(control<QComboBox>("GraphTypePM"), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("#\tDec\tHex\tTime (s)\n1\t0\t00\t.100\n2\t1\t01\t.200\n3\t1\t01\t.300\n4\t0\t00\t.400\n"));

    // During a run nothing may come between the engine and the board.
    mWindow->EditField1->setText(QStringLiteral("20"));
    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mWindow->AcquisitionPB->text(), cStop);
    QVERIFY(!item("FileOpen")->isEnabled());
    QVERIFY(!item("FileSaveProgram")->isEnabled());
    const int beeps = mEnv->mPrompts.mBeeps;
    QVERIFY(!mFiles->OpenRun(runFile));
    mFiles->_FileOpen_Action();
    mFiles->_FileSaveProgram_Action();
    QCOMPARE(mEnv->mPrompts.mBeeps, beeps + 3);
    QVERIFY(mOfferedNames.isEmpty());
    QVERIFY(mEnv->mPrompts.mDialogs.isEmpty());
    QVERIFY(mWindow->run().IsRunning());

    QTest::mouseClick(mWindow->AcquisitionPB, Qt::LeftButton);
    QCOMPARE(mWindow->AcquisitionPB->text(), cStart);
    QVERIFY(item("FileOpen")->isEnabled());
    QVERIFY(item("FileSaveProgram")->isEnabled());
}

void TestFileCommands::savesTheProgram()
{
    constexpr int cSize = 200;
    QVERIFY(startBoard({QStringLiteral("--program-size"), QString::number(cSize)}));
    const QByteArray program = BoardModel::program(cSize);
    mChosenFile = mDir.filePath(QStringLiteral("saved.bin"));

    // What the live line shows while the program comes in.
    QStringList liveLines;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (liveLines.isEmpty() || liveLines.last() != mWindow->ResultST->text())
            liveLines << mWindow->ResultST->text();
    });
    watch.start(1);

    mEnv->mPrompts.mDialogAnswer = 1;
    item("FileSaveProgram")->trigger();
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
    QCOMPARE(mEnv->mPrompts.mDialogs.first().mTitle, QStringLiteral("プログラムの読込み"));
    QVERIFY(mFiles->IsReadingProgram());
    QVERIFY(!mWindow->AcquisitionPB->isEnabled());
    QVERIFY(mWindow->CmdPB->isVisible());
    QVERIFY(!item("FileOpen")->isEnabled());
    QVERIFY(!item("FileSaveProgram")->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(!mFiles->IsReadingProgram(), cWaitMs);
    watch.stop();
    QCOMPARE(mOfferedNames, QStringList{"program.bin"});
    QVERIFY2(ReadFileBytes(mChosenFile) == program, mSim->notes().join(" | ").constData());
    QVERIFY2(liveLines.contains(QStringLiteral("プログラムを読込み中...")), qPrintable(liveLines.join(u'|')));
    // The confirmation, then where the program went.
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 2);
    QCOMPARE(mEnv->mPrompts.mDialogs.first().mIcon, 3);
    const MsgDlgRequest &saved = mEnv->mPrompts.mDialogs.last();
    QCOMPARE(saved.mIcon, 0);
    QCOMPARE(saved.mMessage, QStringLiteral("プログラムを保存しました。"));
    QCOMPARE(saved.mExplanation, QStringLiteral("200 バイトを「%1」に保存しました。").arg(QDir::toNativeSeparators(mChosenFile)));
    QVERIFY(mWindow->AcquisitionPB->isEnabled());
    QVERIFY(!mWindow->CmdPB->isVisible());
    QVERIFY(item("FileSaveProgram")->isEnabled());
}

void TestFileCommands::silentBoardWritesNothing()
{
    // The size comes, then the board falls silent after one byte of the program.
    QVERIFY(startBoard({QStringLiteral("--stop-after"), QStringLiteral("3")}));
    mChosenFile = mDir.filePath(QStringLiteral("program.bin"));
    mEnv->mPrompts.mDialogAnswer = 1;
    mFiles->_FileSaveProgram_Action();
    QVERIFY(mFiles->IsReadingProgram());

    QTRY_COMPARE_WITH_TIMEOUT(mEnv->mPrompts.mDialogs.size(), 2, cWaitMs);
    const MsgDlgRequest &dialog = mEnv->mPrompts.mDialogs.last();
    QCOMPARE(dialog.mMessage, ProgramReadOut::FailureText(ProgramReadOut::cStoppedAnswering));
    QCOMPARE(dialog.mIcon, 2);
    QVERIFY(!mFiles->IsReadingProgram());
    QVERIFY(mOfferedNames.isEmpty());
    QVERIFY(!QFile::exists(mChosenFile));
    QVERIFY(mWindow->AcquisitionPB->isEnabled());
    QVERIFY(item("FileSaveProgram")->isEnabled());
}

// Cancel in the read-out's dialog stops it halfway: nothing is asked, said or saved, the window is
// free at once, and the next read-out on the same link brings the whole program; the board only
// ever reads.
void TestFileCommands::cancelledReadOutLeavesNoFileAndTheLinkUsable()
{
    constexpr int cSize = 300;
    // Each answer a little late, so that the read-out takes long enough to be cancelled.
    QVERIFY(startBoard({QStringLiteral("--program-size"), QString::number(cSize), QStringLiteral("--late"), QStringLiteral("2")}));
    mChosenFile = mDir.filePath(QStringLiteral("program.bin"));
    mEnv->mPrompts.mDialogAnswer = 1;
    item("FileSaveProgram")->trigger();
    QVERIFY(mFiles->IsReadingProgram());
    auto *dialog = control<QProgressDialog>("ReadOutProgress");
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    // The dialog counts the program's bytes once the board has told the size.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->maximum() == cSize && dialog->value() > 10, cWaitMs);
    QVERIFY2(dialog->labelText().contains(QStringLiteral(" / %1 バイト").arg(cSize)), qPrintable(dialog->labelText()));

    auto *cancel = dialog->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("キャンセル"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(!mFiles->IsReadingProgram());
    QVERIFY(mWindow->AcquisitionPB->isEnabled());
    QVERIFY(item("FileSaveProgram")->isEnabled());
    QTRY_VERIFY(!mWindow->findChild<QProgressDialog *>(QStringLiteral("ReadOutProgress")));
    QVERIFY(mOfferedNames.isEmpty());
    QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
    QVERIFY(!QFile::exists(mChosenFile));

    item("FileSaveProgram")->trigger();
    QVERIFY(mFiles->IsReadingProgram());
    QTRY_VERIFY_WITH_TIMEOUT(!mFiles->IsReadingProgram(), cWaitMs);
    QCOMPARE(mOfferedNames, QStringList{"program.bin"});
    QVERIFY2(ReadFileBytes(mChosenFile) == BoardModel::program(cSize), mSim->notes().join(" | ").constData());
    QCOMPARE(mEnv->mPrompts.mDialogs.last().mMessage, QStringLiteral("プログラムを保存しました。"));
    QVERIFY2(mSim->nonReads().isEmpty(), mSim->nonReads().constData());
}

QTEST_MAIN(TestFileCommands)
#include "tst_file_commands.moc"

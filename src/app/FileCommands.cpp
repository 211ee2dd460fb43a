/*
 * Runs the File menu's two commands and keeps the states of the menu items in step with the run,
 * the read-out and the link's turn. Opening a file reads it with a progress display and hands the
 * result to the window. Saving the program is asynchronous: the read-out works on the link's
 * thread, its signals come back here, and the file is asked for and written only after the link is
 * given back. mReading is true from a successful start until endReadOut, and the read-out's
 * handlers do nothing while it is false.
 */
#include "FileCommands.h"

#include "MenuBar1.h"
#include "link/ProgramReadOut.h"
#include "acquisition/ADINControlWindow.h"
#include "acquisition/LinkTurn.h"
#include "link/LinkThread.h"
#include "link/Module1.h"
#include "link/TransSepaWindow.h"
#include "platform/AtomicWriter.h"
#include "platform/FileWork.h"
#include "results/FileDialogs.h"
#include "results/ResultViews.h"
#include "results/SavedRun.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSaveFile>

#include <algorithm>

namespace {

QString PlatformOpenDialog(QWidget *window)
{
    return FileDialogs::AskOpenFileName(window, QStringLiteral("開く"),
                                        {QStringLiteral("Marnook のデータ (*.xls *.xlsx *.csv)"),
                                         QStringLiteral("すべてのファイル (*)")});
}

QString PlatformSaveDialog(QWidget *window, const QString &suggestedName)
{
    return FileDialogs::AskSaveFileName(window, QStringLiteral("コントローラーのプログラムを保存"), suggestedName,
                                        {QStringLiteral("プログラム (*.bin)"), QStringLiteral("すべてのファイル (*)")});
}

const QString cProgramTitle = QStringLiteral("プログラムの読込み");

}

FileCommands::FileCommands(ADINControlWindow &window, MenuBar1 &menuBar, QObject *parent)
    : QObject(parent), mWindow(window), mMenuBar(menuBar), mOpenDialog(PlatformOpenDialog),
      mSaveDialog(PlatformSaveDialog)
{
    connect(mMenuBar.Item(QStringLiteral("FileOpen")), &QAction::triggered, this, &FileCommands::_FileOpen_Action);
    connect(mMenuBar.Item(QStringLiteral("FileSaveProgram")), &QAction::triggered, this,
            &FileCommands::_FileSaveProgram_Action);
    connect(&mMenuBar, &MenuBar1::copyList, &mWindow.resultViews(), &ResultViews::CopyRows);

    AcquisitionRun &run = mWindow.run();
    connect(&run, &AcquisitionRun::runStarted, this, &FileCommands::EnableMenuItems);
    connect(&run, &AcquisitionRun::runStopped, this, &FileCommands::EnableMenuItems);
    // A run that was taken is the person's work until it is exported; a run read from a file is
    // in that file.
    connect(&run, &AcquisitionRun::runStopped, this,
            [this] { mRunUnsaved = !mWindow.run().IsShowingSavedRun() && mWindow.run().mData.UBound() > 0; });
    // An export settles the question OpenRun asks before it replaces the data.
    connect(&mWindow.resultViews(), &ResultViews::exported, this, [this] { mRunUnsaved = false; });
    connect(&mWindow.resultViews(), &ResultViews::copyableChanged, this, &FileCommands::EnableMenuItems);
    connect(qApp, &QApplication::focusChanged, this, &FileCommands::EnableMenuItems);
    connect(&LinkTurn::Instance(), &LinkTurn::changed, this, &FileCommands::EnableMenuItems);
    // The signals above tell only of changes, so the first states are set here.
    EnableMenuItems();
}

FileCommands::~FileCommands() = default;

// Looks only at this window's run and the read-out. Another holder of the link does not matter for
// opening a file, so commands that need the link ask LinkTurn as well.
bool FileCommands::IsIdle() const
{
    return !mWindow.run().IsRunning() && !IsReadingProgram();
}

bool FileCommands::IsReadingProgram() const
{
    return mReading;
}

void FileCommands::EnableMenuItems()
{
    mMenuBar.Item(QStringLiteral("FileOpen"))->setEnabled(IsIdle());
    // Reading the program needs a link, and nobody else may hold it; a run in another window
    // therefore greys this item but leaves FileOpen enabled.
    mMenuBar.Item(QStringLiteral("FileSaveProgram"))->setEnabled(IsIdle() && gTw && LinkTurn::Instance().IsFreeFor(this));
    mMenuBar.SetListCopyable(mWindow.resultViews().CanCopyRows());
}

bool FileCommands::_FileOpen_Action()
{
    // The same condition as the menu item's, checked again because the method can also be called
    // directly.
    if (!IsIdle()) {
        Module1::Beep();
        return true;
    }
    const QString file = mOpenDialog(&mWindow);
    if (!file.isEmpty())
        OpenRun(file);
    return true;
}

bool FileCommands::OpenRun(const QString &file)
{
    // Asked again here, as this can be called without the menu command.
    if (!IsIdle()) {
        Module1::Beep();
        return false;
    }
    if (mRunUnsaved) {
        const int choice = Module1::MsgDlg(
            3, QStringLiteral("置き換える"), QStringLiteral("キャンセル"), QString(),
            QStringLiteral("書き出していないデータがあります。「%1」で置き換えますか？").arg(QFileInfo(file).fileName()),
            QStringLiteral("いまのデータ (%1件) は失われます。残すには、キャンセルして「データ一覧」の「Excelで出力」で書き出して下さい。")
                .arg(mWindow.run().mData.UBound()),
            QStringLiteral("開く"));
        // Only the first button replaces the data; every other answer leaves the run as it is.
        if (choice != 1)
            return false;
    }
    // Shared with the work below, which reports to it and through which a cancel is seen; it has
    // to outlive the call.
    WorkProgress progress;
    SavedRun run = FileWork::Run(&mWindow, QStringLiteral("「%1」を読込んでいます...").arg(QFileInfo(file).fileName()),
                                 progress, [&] { return SavedRun::Read(file, &progress); });
    // Comes before the validity check, so that a cancelled read ends without an error message.
    if (progress.IsCancelled())
        return false;
    if (!run.IsValid()) {
        Module1::Beep();
        Module1::MsgDlg(2, QStringLiteral("OK"), QString(), QString(),
                        QStringLiteral("「%1」を開けませんでした。").arg(QDir::toNativeSeparators(file)), run.mError,
                        QString());
        return false;
    }
    // Copied out first, because run is moved from in the next step.
    const QString notice = run.mNotice;
    const bool shown = mWindow.ShowSavedRun(std::move(run), file);
    // The notice belongs to data now on view, so it is left out when the window did not show the
    // run.
    if (shown && !notice.isEmpty()) {
        Module1::MsgDlg(0, QStringLiteral("OK"), QString(), QString(),
                        QStringLiteral("「%1」を開きました。").arg(QDir::toNativeSeparators(file)), notice, QString());
    }
    return shown;
}

bool FileCommands::_FileSaveProgram_Action()
{
    // Besides being idle, this needs a link whose turn is free, as EnableMenuItems does for the
    // item.
    if (!IsIdle() || !gTw || !LinkTurn::Instance().IsFreeFor(this)) {
        Module1::Beep();
        return true;
    }
    // The question is the window's; the reading is the link's, on its own thread.
    if (!TransSepaWindow::AskToReadProgram())
        return true;
    // One read-out object serves repeated reads on the same link. If that link has been destroyed,
    // mReadOutLink is null and so differs from gTw, and a new read-out is made.
    if (!mReadOut || mReadOutLink != gTw) {
        TransSepaWindow *link = gTw;
        // The old read-out goes before its successor is made, so the two never exist together.
        mReadOut.reset();
        // Made on the link's thread so that the object belongs to it. The call has to be finished
        // before the connections below use the pointer.
        LinkThread::Call(link, [this, link] { mReadOut.reset(new ProgramReadOut(*link)); });
        mReadOutLink = link;
        // Sender and receiver live on different threads, so these connections are queued: the
        // handlers run on the window's thread, possibly after the read-out has already been
        // cancelled.
        connect(mReadOut.get(), &ProgramReadOut::progressed, this, &FileCommands::showReadOut);
        connect(mReadOut.get(), &ProgramReadOut::finished, this, &FileCommands::programRead);
        connect(mReadOut.get(), &ProgramReadOut::failed, this, &FileCommands::readOutFailed);
    }
    // Stands as the answer unless StartReading gives another.
    ProgramReadOut::Start started = ProgramReadOut::cCancelled;
    ProgramReadOut *readOut = mReadOut.get();
    // The lambda writes to a local variable from the link's thread, which relies on CallLink
    // waiting until it has run.
    LinkThread::CallLink(gTw, [readOut, &started](TransSepaWindow &) { started = readOut->StartReading(); });
    // The port could not be opened (the link has told so): nothing more to do.
    if (started == ProgramReadOut::cStarted) {
        // Set before Take, whose changed signal runs EnableMenuItems at once: the items must
        // already see a read-out in progress.
        mReading = true;
        LinkTurn::Instance().Take(this);
        // Window-modal: nothing else in the window can be done meanwhile, and Cancel is at hand.
        auto *dialog = new QProgressDialog(QStringLiteral("プログラムを読込み中..."), QStringLiteral("キャンセル"), 0, 0, &mWindow);
        dialog->setObjectName(QStringLiteral("ReadOutProgress"));
        dialog->setWindowTitle(cProgramTitle);
        dialog->setWindowModality(Qt::WindowModal);
        // By default the dialog resets and hides itself when the value reaches the maximum; here
        // it stays until endReadOut removes it.
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        // Without this the dialog would wait for its default delay before it appears.
        dialog->setMinimumDuration(0);
        connect(dialog, &QProgressDialog::canceled, this, &FileCommands::cancelReadOut);
        mReadOutDialog = dialog;
        // Puts the window and the dialog in their starting state; a range of 0 to 0 makes a busy
        // bar.
        showReadOut(QString(), 0, 0);
        dialog->show();
    }
    EnableMenuItems();
    return true;
}

void FileCommands::showReadOut(const QString &text, int value, int maximum)
{
    // Progress queued before a cancel can still arrive after it and must not bring the window's
    // job display back.
    if (!mReading)
        return;
    mWindow.ShowLinkJob(text, value, maximum);
    if (!mReadOutDialog)
        return;
    // Until the board has told the program's size the bar only shows that something goes on.
    mReadOutDialog->setRange(0, std::max(maximum, 0));
    // The value is held within the range: 300 of 256 shows as 256, and a maximum of -1 gives a
    // range of 0 to 0 with value 0. The inner max keeps the upper bound of clamp from falling
    // below the lower one.
    mReadOutDialog->setValue(std::clamp(value, 0, std::max(maximum, 0)));
    mReadOutDialog->setLabelText(maximum > 0 ? QStringLiteral("プログラムを読込み中... %1 / %2 バイト").arg(value).arg(maximum)
                                             : QStringLiteral("プログラムを読込み中..."));
}

void FileCommands::cancelReadOut()
{
    // Nothing is left to abort once the read-out has ended by itself.
    if (!mReading)
        return;
    // On the link's thread, before its next byte: the link is left idle and deals with what the
    // board holds of the cut command before its next one. An answer that had already come is
    // dropped (mReading is false from here).
    if (ProgramReadOut *readOut = mReadOut.get())
        LinkThread::Call(readOut, [readOut] { readOut->Abort(); });
    endReadOut();
}

// The common end of a read-out, whether it was read, failed or was cancelled.
void FileCommands::endReadOut()
{
    // Cleared before Give, whose changed signal updates the menu: the items would otherwise still
    // count as busy.
    mReading = false;
    LinkTurn::Instance().Give(this);
    mWindow.EndLinkJob();
    if (QProgressDialog *dialog = mReadOutDialog.data()) {
        // Forgotten before it is hidden, so that nothing called from here on reaches the dialog
        // through this pointer.
        mReadOutDialog.clear();
        dialog->hide();
        // Its Cancel may be what called here.
        dialog->deleteLater();
    }
    EnableMenuItems();
}

void FileCommands::programRead(const QByteArray &program)
{
    if (!mReading)
        return;
    // Done before any question, so the link is free for others while the person chooses a file.
    endReadOut();
    // An empty program is an answer, not a failure, and no file is asked for.
    if (program.isEmpty()) {
        Module1::MsgDlg(0, QStringLiteral("OK"), QString(), QString(),
                        QStringLiteral("コントローラーにプログラムがありません。"),
                        QStringLiteral("プログラムの大きさが 0 バイトでした。保存するものはありません。"), cProgramTitle);
        return;
    }
    const QString file = mSaveDialog(&mWindow, QStringLiteral("program.bin"));
    if (file.isEmpty())
        return;
    // A slow disk (a USB stick) must not hold the window; a cancel leaves no file.
    WorkProgress progress;
    const QString reason = FileWork::Run(
        &mWindow, QStringLiteral("「%1」に保存しています...").arg(QFileInfo(file).fileName()), progress, [&] {
            return AtomicWriter::SaveBytes(file, program, &progress);
        });
    // A cancel that stopped the saving ends silently. If the cancel came too late, reason is empty
    // although IsCancelled is true, and the success message below is shown.
    if (progress.IsCancelled() && !reason.isEmpty())
        return;
    if (!reason.isEmpty()) {
        Module1::ReportSaveFailure(file, reason);
        return;
    }
    Module1::MsgDlg(0, QStringLiteral("OK"), QString(), QString(), QStringLiteral("プログラムを保存しました。"),
                    QStringLiteral("%1 バイトを「%2」に保存しました。").arg(program.size()).arg(QDir::toNativeSeparators(file)),
                    cProgramTitle);
}

void FileCommands::readOutFailed(ProgramReadOut::Failure failure)
{
    if (!mReading)
        return;
    // Ends the read-out for every kind of failure, before deciding whether a message is needed.
    endReadOut();
    // The link has told of an out-of-step board itself.
    if (failure == ProgramReadOut::cOutOfStep)
        return;
    Module1::Beep();
    Module1::MsgDlg(2, QStringLiteral("OK"), QString(), QString(), ProgramReadOut::FailureText(failure),
                    QStringLiteral("プログラムは保存していません。電源と接続を確認して下さい。"), cProgramTitle);
}

void FileCommands::SetOpenDialog(OpenDialog dialog)
{
    // An empty function is replaced by the platform's dialog, so mOpenDialog can always be called.
    mOpenDialog = dialog ? std::move(dialog) : OpenDialog(PlatformOpenDialog);
}

void FileCommands::SetSaveDialog(SaveDialog dialog)
{
    mSaveDialog = dialog ? std::move(dialog) : SaveDialog(PlatformSaveDialog);
}

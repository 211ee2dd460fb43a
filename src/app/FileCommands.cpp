#include "FileCommands.h"

#include "MenuBar1.h"
#include "link/ProgramReadOut.h"
#include "acquisition/ADINControlWindow.h"
#include "link/Module1.h"
#include "link/TransSepaWindow.h"
#include "platform/AtomicWriter.h"
#include "results/FileDialogs.h"
#include "results/ResultViews.h"
#include "results/SavedRun.h"

#include <QAction>
#include <QApplication>
#include <QDir>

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

    AcquisitionEngine &engine = mWindow.engine();
    connect(&engine, &AcquisitionEngine::runStarted, this, &FileCommands::EnableMenuItems);
    connect(&engine, &AcquisitionEngine::runStopped, this, &FileCommands::EnableMenuItems);
    connect(&mWindow.resultViews(), &ResultViews::copyableChanged, this, &FileCommands::EnableMenuItems);
    connect(qApp, &QApplication::focusChanged, this, &FileCommands::EnableMenuItems);
    EnableMenuItems();
}

FileCommands::~FileCommands() = default;

bool FileCommands::IsIdle() const
{
    return !mWindow.engine().IsRunning() && !IsReadingProgram();
}

bool FileCommands::IsReadingProgram() const
{
    return mReadOut && mReadOut->IsActive();
}

void FileCommands::EnableMenuItems()
{
    mMenuBar.Item(QStringLiteral("FileOpen"))->setEnabled(IsIdle());
    mMenuBar.Item(QStringLiteral("FileSaveProgram"))->setEnabled(IsIdle() && gTw);
    mMenuBar.SetListCopyable(mWindow.resultViews().CanCopyRows());
}

bool FileCommands::_FileOpen_Action()
{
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
    if (!IsIdle()) {
        Module1::Beep();
        return false;
    }
    SavedRun run = SavedRun::Read(file);
    if (!run.IsValid()) {
        Module1::Beep();
        Module1::MsgDlg(2, QStringLiteral("OK"), QString(), QString(),
                        QStringLiteral("「%1」を開けませんでした。").arg(QDir::toNativeSeparators(file)), run.mError,
                        QString());
        return false;
    }
    if (!mWindow.engine().ShowSavedRun(std::move(run.mData), run.mTargetName, run.mMaxValue))
        return false;
    if (!run.mNotice.isEmpty()) {
        Module1::MsgDlg(0, QStringLiteral("OK"), QString(), QString(),
                        QStringLiteral("「%1」を開きました。").arg(QDir::toNativeSeparators(file)), run.mNotice, QString());
    }
    return true;
}

bool FileCommands::_FileSaveProgram_Action()
{
    if (!IsIdle() || !gTw) {
        Module1::Beep();
        return true;
    }
    if (!mReadOut) {
        mReadOut = std::make_unique<ProgramReadOut>(*gTw);
        connect(mReadOut.get(), &ProgramReadOut::progressed, this, &FileCommands::showReadOut);
        connect(mReadOut.get(), &ProgramReadOut::finished, this, &FileCommands::programRead);
        connect(mReadOut.get(), &ProgramReadOut::boardSilent, this, &FileCommands::boardSilent);
    }
    // Cancelled, or the port could not be opened (the link has told so): nothing more to do.
    if (mReadOut->Begin() == ProgramReadOut::cStarted)
        showReadOut();
    EnableMenuItems();
    return true;
}

void FileCommands::showReadOut()
{
    mWindow.ShowLinkJob(mReadOut->Text(), mReadOut->Value(), mReadOut->Maximum());
}

void FileCommands::programRead(const QByteArray &program)
{
    mWindow.EndLinkJob();
    EnableMenuItems();
    if (program.isEmpty()) {
        Module1::MsgDlg(0, QStringLiteral("OK"), QString(), QString(),
                        QStringLiteral("コントローラーにプログラムがありません。"),
                        QStringLiteral("プログラムの大きさが 0 バイトでした。保存するものはありません。"), cProgramTitle);
        return;
    }
    const QString file = mSaveDialog(&mWindow, QStringLiteral("program.bin"));
    if (file.isEmpty())
        return;
    const QString reason = AtomicWriter::SaveBytes(file, program);
    if (!reason.isEmpty())
        Module1::ReportSaveFailure(file, reason);
}

void FileCommands::boardSilent()
{
    mWindow.EndLinkJob();
    EnableMenuItems();
    Module1::Beep();
    Module1::MsgDlg(2, QStringLiteral("OK"), QString(), QString(), QStringLiteral("コントローラーが応答しません。"),
                    QStringLiteral("プログラムを読込めませんでした。電源と接続を確認して下さい。"), cProgramTitle);
}

void FileCommands::SetOpenDialog(OpenDialog dialog)
{
    mOpenDialog = dialog ? std::move(dialog) : OpenDialog(PlatformOpenDialog);
}

void FileCommands::SetSaveDialog(SaveDialog dialog)
{
    mSaveDialog = dialog ? std::move(dialog) : SaveDialog(PlatformSaveDialog);
}

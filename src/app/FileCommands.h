#pragma once

#include "link/LinkThread.h"
#include "link/ProgramReadOut.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ADINControlWindow;
class MenuBar1;
class QProgressDialog;
class QWidget;

// The File menu's commands on the acquisition window: open a saved run as the last run, save the
// controller's program to a file; and the states of the items that act on the window, kept up to
// date as the run, the list and the focus change.
class FileCommands : public QObject
{
    Q_OBJECT

public:
    // Asks for a file to open; empty means cancelled.
    using OpenDialog = std::function<QString(QWidget *window)>;
    // Asks where to save, offering the suggested file name; empty means cancelled.
    using SaveDialog = std::function<QString(QWidget *window, const QString &suggestedName)>;

    FileCommands(ADINControlWindow &window, MenuBar1 &menuBar, QObject *parent = nullptr);
    ~FileCommands() override;

    bool _FileOpen_Action();
    bool _FileSaveProgram_Action();
    void EnableMenuItems();

    // Reads file and shows it as the last run; false, with a message, when it is not a run the
    // program wrote or a run is going on, and false when the person keeps a run not yet exported.
    // The current run stays as it was then.
    bool OpenRun(const QString &file);
    // The last run was taken and has not been exported since.
    bool HasUnsavedRun() const { return mRunUnsaved; }
    bool IsReadingProgram() const;

    // Replace the platform's dialogs (null restores them).
    void SetOpenDialog(OpenDialog dialog);
    void SetSaveDialog(SaveDialog dialog);

private:
    bool IsIdle() const;
    void showReadOut(const QString &text, int value, int maximum);
    // The read-out dialog's Cancel: the read-out stops, nothing is asked or saved.
    void cancelReadOut();
    void programRead(const QByteArray &program);
    void readOutFailed(ProgramReadOut::Failure failure);
    // The window and the menu are the person's again; the read-out's dialog goes.
    void endReadOut();

    ADINControlWindow &mWindow;
    MenuBar1 &mMenuBar;
    OpenDialog mOpenDialog;
    SaveDialog mSaveDialog;
    // Lives on the link's thread, with the link it was made for.
    LinkThread::Unique<ProgramReadOut> mReadOut;
    QPointer<QObject> mReadOutLink;
    // Shows the read-out's progress with a Cancel button while it runs; the window owns it.
    QPointer<QProgressDialog> mReadOutDialog;
    bool mReading = false;
    bool mRunUnsaved = false;
};

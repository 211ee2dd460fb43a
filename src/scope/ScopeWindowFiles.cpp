/*
 * Carries data between the window and files: runs are opened and saved, profiles loaded and saved,
 * and the rows in view copied as text. A menu command gets a path from askFile and hands it to
 * OpenFile, SaveFile, LoadProfile or SaveProfile, which tell the person about a failure themselves
 * and return false. Opening and loading refuse while a run is being taken, and ask through
 * mayDiscardRun before unsaved rows are replaced. mDataFile and mProfileFile remember the last
 * file of each sort, for the name offered at the next save.
 */
#include "ScopeWindow.h"

#include "ScopeFile.h"
#include "ScopePlot.h"
#include "acquisition/AcquisitionSettings.h"
#include "link/Module1.h"
#include "results/FileDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>

#include <algorithm>

// The window's files and profiles: its File and Edit menus, the dialogs that ask for a file, and
// what is done with the file.

namespace {

const QStringList cOpenFilters = {QStringLiteral("Marnook のデータ (*.csv *.xlsx *.xls)"), QStringLiteral("すべてのファイル (*)")};
const QStringList cSaveFilters = {QStringLiteral("CSV (*.csv)"), QStringLiteral("Excel ブック (*.xlsx)")};
const QStringList cProfileFilters = {QStringLiteral("プロファイル (*.json)"), QStringLiteral("すべてのファイル (*)")};

}

// The dialog used unless SetFileDialog puts another in its place. The suggested name counts for
// saving only. An empty result is taken by the callers as cancelled.
QString ScopeWindow::PlatformFileDialog(QWidget *window, const FileRequest &request)
{
    return request.mSave ? FileDialogs::AskSaveFileName(window, request.mTitle, request.mSuggestedName, request.mFilters)
                         : FileDialogs::AskOpenFileName(window, request.mTitle, request.mFilters);
}

void ScopeWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("ファイル"));
    file->setObjectName(QStringLiteral("ScopeFileMenu"));
    // The slot may be a member function or a lambda; either is connected with the window as its
    // context, so the connection ends with the window.
    const auto item = [this](QMenu *menu, const QString &name, const QString &caption, const QKeySequence &keys, auto slot) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(keys);
        // On macOS Qt may move an item into the application menu because of its caption; NoRole
        // keeps it in this menu.
        action->setMenuRole(QAction::NoRole);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // askFile adds the first extension to a name that has none of those listed, so .csv is the
    // default format for data.
    const QStringList data{QStringLiteral(".csv"), QStringLiteral(".xlsx")};
    const QStringList profile{QStringLiteral(".json")};
    // Each command asks for its file and acts on it; cancelled, nothing happens.
    const auto withFile = [this](const QString &title, const QStringList &filters, const QStringList &extensions, bool save,
                                 bool (ScopeWindow::*act)(const QString &)) {
        // The captures are copies because the lambda runs long after withFile has returned. The
        // result of the call is not needed, as each command reports its own failure.
        return [=, this] {
            const QString file = askFile(title, filters, extensions, save);
            if (!file.isEmpty())
                (this->*act)(file);
        };
    };
    item(file, QStringLiteral("ScopeOpen"), QStringLiteral("開く..."), QKeySequence(Qt::CTRL | Qt::Key_O),
         withFile(QStringLiteral("開く"), cOpenFilters, data, false, &ScopeWindow::OpenFile));
    item(file, QStringLiteral("ScopeSave"), QStringLiteral("保存..."), QKeySequence(Qt::CTRL | Qt::Key_S),
         withFile(QStringLiteral("保存"), cSaveFilters, data, true, &ScopeWindow::SaveFile));
    item(file, QStringLiteral("ScopeRemote"), QStringLiteral("リモート..."), QKeySequence(), &ScopeWindow::remoteRequested);
    file->addSeparator();
    item(file, QStringLiteral("ScopeLoadProfile"), QStringLiteral("プロファイルを読込..."), QKeySequence(),
         withFile(QStringLiteral("プロファイルを読込"), cProfileFilters, profile, false, &ScopeWindow::LoadProfile));
    item(file, QStringLiteral("ScopeSaveProfile"), QStringLiteral("プロファイルを保存..."), QKeySequence(),
         withFile(QStringLiteral("プロファイルを保存"), cProfileFilters, profile, true, &ScopeWindow::SaveProfile));
    file->addSeparator();
    item(file, QStringLiteral("ScopeClose"), QStringLiteral("閉じる"), QKeySequence(Qt::CTRL | Qt::Key_W), &QWidget::close);
    QMenu *edit = menuBar()->addMenu(QStringLiteral("編集"));
    item(edit, QStringLiteral("ScopeCopy"), QStringLiteral("表示範囲の行をコピー"), QKeySequence(Qt::CTRL | Qt::Key_C), &ScopeWindow::CopyRows);
    // M anywhere in the window but in a text field, which takes the letter as text.
    item(edit, QStringLiteral("ScopeMarker"), QStringLiteral("マーカー"), QKeySequence(Qt::Key_M), &ScopeWindow::DropMarker);
    QMenu *view = menuBar()->addMenu(QStringLiteral("表示"));
    // Many channels make a large legend: the traces under it can be had back.
    QAction *legend = item(view, QStringLiteral("ScopeLegend"), QStringLiteral("凡例"), QKeySequence(Qt::Key_L),
                           [this](bool shown) { mPlot->SetLegendShown(shown); });
    legend->setCheckable(true);
    // setChecked does not send triggered, so this sets the tick without calling SetLegendShown.
    legend->setChecked(true);
}

bool ScopeWindow::OpenFile(const QString &file)
{
    // The run being taken writes into mRun, which opening a file would replace under it.
    if (isTaking()) {
        Module1::Beep();
        return false;
    }
    if (!mayDiscardRun(QStringLiteral("開く"),
                       QStringLiteral("保存していないデータがあります。「%1」で置き換えますか？").arg(QFileInfo(file).fileName()),
                       QStringLiteral("置き換える")))
        return false;
    // The file is read into a run of its own, so one that cannot be read leaves the window's run,
    // tables and title as they were.
    ScopeRun run;
    const QString problem = ScopeFile::Read(file, mRun.Channels(), run);
    if (!problem.isEmpty()) {
        fail(QStringLiteral("「%1」を開けませんでした。").arg(QDir::toNativeSeparators(file)), problem);
        return false;
    }
    mRun = std::move(run);
    mRunUnsaved = false;
    // The plot is given the address of mRun, so it is told again once the contents have changed.
    // Cursors set on the old run's times are dropped, and the pause is released before the new run
    // is fitted.
    mPlot->SetRun(&mRun);
    mPlot->SetCursors(std::nullopt, std::nullopt);
    SetPaused(false);
    mPlot->FitAll();
    mLiveLine.clear();
    // The line's figures were the last live run's, not the file's.
    mHealthShown = false;
    refreshHealth();
    showStatus(QDir::toNativeSeparators(file));
    setTitle(cTitle + QStringLiteral(" - ") + QFileInfo(file).fileName());
    mDataFile = file;
    // The tables are filled from mRun and so come after the move above.
    refreshChannels();
    refreshStatistics();
    refreshMarkers();
    return true;
}

bool ScopeWindow::SaveFile(const QString &file)
{
    // An empty reason means success. On failure mDataFile and mRunUnsaved stay as they were, so
    // rows not yet saved still count as unsaved.
    const QString reason = ScopeFile::Save(mRun, file);
    if (!reason.isEmpty()) {
        Module1::ReportSaveFailure(file, reason);
        return false;
    }
    mDataFile = file;
    // Saved while it goes on, the rows still to come are not in the file.
    mRunUnsaved = mAcquisition.IsRunning();
    return true;
}

bool ScopeWindow::LoadProfile(const QString &file)
{
    // Read and checked first: a file that is no valid profile is reported before the person is
    // asked to give up any data.
    const ScopeProfile profile = ScopeProfile::Read(file);
    if (!profile.IsValid()) {
        fail(QStringLiteral("プロファイル「%1」を読めませんでした。").arg(QDir::toNativeSeparators(file)), profile.mError);
        return false;
    }
    if (isTaking()) {
        Module1::Beep();
        return false;
    }
    // When keepsRun accepts the profile's channels, no rows are lost and there is nothing to ask.
    if (!keepsRun(profile.mChannels)
        && !mayDiscardRun(QStringLiteral("プロファイルを読込"),
                          QStringLiteral("保存していないデータがあります。プロファイル「%1」のチャンネルで置き換えますか？")
                              .arg(QFileInfo(file).fileName()),
                          QStringLiteral("置き換える")))
        return false;
    SetChannels(profile.mChannels);
    SetIntervalText(QString::number(profile.mIntervalMs));
    mProfileFile = file;
    // A profile may ask for a run that rides through a lost port; it never turns that off.
    if (profile.mReconnect)
        RideCB->setChecked(true);
    // An empty address in the profile leaves the one in the field alone.
    if (!profile.mPublish.isEmpty())
        PublishEF->setText(profile.mPublish);
    return true;
}

bool ScopeWindow::SaveProfile(const QString &file)
{
    ScopeProfile profile = ScopeProfile::Of(Channels(), AcquisitionSettings::IntervalFromText(IntervalEF->text()) / 1000.0);
    // keepSettings stores this choice as a setting of its own; in a profile file it has to travel
    // with the channels.
    profile.mReconnect = RideCB->isChecked();
    profile.mPublish = PublishUrl();
    const QString reason = profile.Write(file);
    if (!reason.isEmpty()) {
        Module1::ReportSaveFailure(file, reason);
        return false;
    }
    mProfileFile = file;
    return true;
}

// Takes the rows whose time lies from Start to End, both included, and relies on row times that
// ascend. With rows at 0, 20000, 40000 and 60000 and a view from 20000 to 40000, from stops at 1
// and to at 3, one past the last row wanted. With no row in view the two are equal.
QByteArray ScopeWindow::VisibleRowsText() const
{
    const ScopeView &view = mPlot->View();
    qint64 from = 0;
    while (from < mRun.RowCount() && mRun.RowTime(from) < view.Start())
        ++from;
    qint64 to = from;
    while (to < mRun.RowCount() && mRun.RowTime(to) <= view.End())
        ++to;
    QByteArray text;
    ScopeFile::AppendHeading(text, ScopeFile::cClipboard, mRun.Channels(), true, ScopeFile::MarkerColumns::cNotesAndKinds);
    ScopeFile::AppendRows(text, ScopeFile::cClipboard, mRun, from, to);
    return text;
}

void ScopeWindow::CopyRows()
{
    // The menu's Ctrl+C applies to the whole window, so a text field with the focus is asked to
    // copy its own selection instead.
    if (auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget())) {
        field->copy();
        return;
    }
    QApplication::clipboard()->setText(QString::fromUtf8(VisibleRowsText()));
}

void ScopeWindow::fail(const QString &message, const QString &explanation)
{
    Module1::Beep();
    Module1::MsgDlg(2, QStringLiteral("OK"), QString(), QString(), message, explanation, cTitle);
}

// Returns the chosen path, or an empty string when the person cancels.
QString ScopeWindow::askFile(const QString &title, const QStringList &filters, const QStringList &extensions, bool save)
{
    // A file to write is offered under the name of the run or profile last opened or saved, else
    // under the window's name: never a folder's name.
    QString suggested;
    if (save) {
        // The .json extension marks a profile; anything else is a run's data.
        const QString last = extensions.contains(QStringLiteral(".json")) ? mProfileFile : mDataFile;
        // completeBaseName drops only the last suffix: after opening run.a.xlsx the name offered
        // is run.a.csv.
        suggested = (last.isEmpty() ? cTitle : QFileInfo(last).completeBaseName()) + extensions.first();
    }
    QString file = mFileDialog(this, {title, filters, suggested, save});
    // Case does not matter: RUN.XLSX is kept as it is, while run.txt is saved as run.txt.csv. A
    // cancelled dialog must stay empty, or the extension alone would pass for a file name.
    const bool named = std::any_of(extensions.cbegin(), extensions.cend(),
                                   [&file](const QString &e) { return file.endsWith(e, Qt::CaseInsensitive); });
    if (save && !file.isEmpty() && !named)
        file += extensions.first();
    return file;
}

// Asks and discards nothing itself; the caller replaces the run after true. The answer 1 is the
// first button, the one that carries action.
bool ScopeWindow::mayDiscardRun(const QString &title, const QString &message, const QString &action)
{
    if (!HasUnsavedRun())
        return true;
    // As the main window asks before a run not yet written out is replaced.
    return Module1::MsgDlg(3, action, QStringLiteral("キャンセル"), QString(), message,
                           QStringLiteral("いまのデータ (%1行) は失われます。残すには、キャンセルして「ファイル」の「保存...」で保存して下さい。")
                               .arg(mRun.RowCount()),
                           title)
        == 1;
}

// An empty function brings the platform's dialog back, so askFile has one to call after this.
void ScopeWindow::SetFileDialog(FileDialog dialog)
{
    mFileDialog = dialog ? std::move(dialog) : FileDialog(PlatformFileDialog);
}

/*
 * Runs an acquisition for several channels and shows it live. The start button checks that a run
 * may begin, hands the channels' targets and the fields' values to the engine, and from then on
 * the engine's signals drive the window. Each cycle goes through showCycle into the run, the limit
 * watch and the live line, while drawFrame, held to a slower pace, brings these to the screen. The
 * plot reads the same run object that the cycles fill, so a change to the run needs a Refresh but
 * no new SetRun. The run and the limits must be reset before the engine starts.
 */
#include "ScopeWindow.h"

#include "ScopeChannelDialog.h"
#include "ScopeLayout.h"
#include "ScopePlot.h"
#include "acquisition/AcquisitionSettings.h"
#include "acquisition/LinkTurn.h"
#include "link/Module1.h"
#include "platform/MicroClock.h"
#include "results/NumberPattern.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace {

const QString cAlarmColor = QStringLiteral("#e00000");

// The note is written even when the person cancels, so only the return value tells the two apart:
// true with an empty note is a marker without text.
bool platformNoteDialog(QWidget *window, QString &note)
{
    bool ok = false;
    const QString text = QInputDialog::getText(window, QStringLiteral("マーカー"), QStringLiteral("メモ (なくてもかまいません):"),
                                               QLineEdit::Normal, QString(), &ok);
    note = text.trimmed();
    return ok;
}

// Two steps must succeed: the person accepts the dialog, and the dialog then yields a channel. If
// either fails the caller sees a cancel.
bool platformChannelDialog(QWidget *window, ScopeChannel &channel, bool targetFixed)
{
    ScopeChannelDialog dialog(channel, targetFixed, window);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    QString problem;
    return dialog.Channel(channel, problem);
}

}

const QString ScopeWindow::cTitle = QStringLiteral("スコープ");

ScopeWindow::ScopeWindow(QWidget *parent)
    : QMainWindow(parent), mAcquisition(Platform::microClock()), mFileDialog(PlatformFileDialog),
      mNoteDialog(platformNoteDialog), mChannelDialog(platformChannelDialog)
{
    setObjectName(QStringLiteral("ScopeWindow"));
    setTitle(cTitle);
    // Closing only hides the window; the object and its run stay and can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The rows are kept in mRun, which showCycle fills.
    mAcquisition.mKeepSamples = false;
    mAcquisition.mShowAD = false;
    LinkTurn::Instance().Watch(mAcquisition);

    createControls();
    createMenus();
    mRun.Reset({});
    mPlot->SetRun(&mRun);

    connect(&mAcquisition, &AcquisitionRun::runStarted, this, &ScopeWindow::runStarted);
    connect(&mAcquisition, &AcquisitionRun::cycleTaken, this, &ScopeWindow::cycleTaken);
    connect(&mAcquisition, &AcquisitionRun::runStopped, this, &ScopeWindow::runStopped);
    connect(&mAcquisition, &AcquisitionRun::displayChanged, this, &ScopeWindow::refreshControls);
    connect(&mAcquisition, &AcquisitionRun::portAway, this, &ScopeWindow::portAway);
    connect(&mAcquisition, &AcquisitionRun::portBack, this, &ScopeWindow::portBack);
    connect(&mAcquisition, &AcquisitionRun::silenceChanged, this, &ScopeWindow::silenceChanged);
    // The line's figures are told every quarter second while the run goes, answers or not.
    connect(&mAcquisition, &AcquisitionRun::stateChanged, this, [this] {
        // The timer is not valid until something has started it, so signals before that change
        // nothing.
        if (mSinceStatistics.isValid() && mSinceStatistics.elapsed() >= cStatisticsPeriodMs) {
            refreshHealth();
            mSinceStatistics.restart();
        }
    });
    connect(&LinkTurn::Instance(), &LinkTurn::changed, this, &ScopeWindow::refreshControls);
    restoreSettings();
    refreshChannels();
    refreshControls();
}

ScopeWindow::~ScopeWindow()
{
    // The engine's end is told to the link's turn, which must not call back into a window half gone.
    disconnect(&LinkTurn::Instance(), nullptr, this, nullptr);
    // Stopped in the destructor's body, while the members and child widgets still exist: a
    // runStopped emitted by this call uses the plot and the tables.
    mAcquisition.AcquisitionStop();
}

void ScopeWindow::closeEvent(QCloseEvent *event)
{
    // Asked before anything is stopped, so a refusal leaves the run going untouched. A window that
    // is not visible closes without the question.
    if (isVisible()
        && !mayDiscardRun(cTitle, QStringLiteral("保存していないデータがあります。スコープを閉じますか？"), QStringLiteral("閉じる"))) {
        event->ignore();
        return;
    }
    if (mRemote)
        EndRemote();
    // A run ends with the window: the port is let go.
    mAcquisition.AcquisitionStop();
    keepSettings();
    event->accept();
}

// Targets are compared by name and position: a run of A, B is kept for a setup A, B but not for B,
// A or for A alone. The sizes are compared first, which keeps at(c) in range.
bool ScopeWindow::keepsRun(const QList<ScopeChannel> &channels) const
{
    bool sameTargets = channels.size() == mRun.ChannelCount();
    for (int c = 0; sameTargets && c < mRun.ChannelCount(); ++c)
        sameTargets = channels.at(c).mTarget.mName == mRun.Channel(c).mTarget.mName;
    return sameTargets;
}

void ScopeWindow::SetChannels(const QList<ScopeChannel> &channels)
{
    const bool sameTargets = keepsRun(channels);
    // The targets of a run stay until it stops: their answers are on the way.
    if (!sameTargets && isTaking()) {
        Module1::Beep();
        return;
    }
    // Same targets mean the rows still fit, so only the channels' setups are exchanged; keepsRun
    // has shown that both lists are equally long.
    if (sameTargets) {
        for (int c = 0; c < mRun.ChannelCount(); ++c)
            mRun.SetChannel(c, channels.at(c));
        mLimits.SetChannels(mRun.Channels());
    } else {
        // Channels past the maximum are dropped without a message. The old rows go too, so nothing
        // is left to save.
        mRun.Reset(channels.mid(0, ScopeChannel::cMaxChannels));
        mRunUnsaved = false;
    }
    refreshChannels();
    refreshStatistics();
    refreshMarkers();
    mPlot->Refresh();
}

void ScopeWindow::AddChannel(const ScopeChannel &channel)
{
    if (isTaking() || mRun.ChannelCount() >= ScopeChannel::cMaxChannels) {
        Module1::Beep();
        return;
    }
    mRun.AppendChannel(channel);
    refreshChannels();
    refreshStatistics();
    mPlot->Refresh();
}

void ScopeWindow::SetChannel(int c, const ScopeChannel &channel)
{
    // An index out of range is ignored without a beep. During a run everything but the target may
    // change, limits included.
    if (c < 0 || c >= mRun.ChannelCount())
        return;
    // The target of a running channel stays: its answers are on the way.
    if (isTaking() && channel.mTarget.mName != mRun.Channel(c).mTarget.mName) {
        Module1::Beep();
        return;
    }
    mRun.SetChannel(c, channel);
    mLimits.SetChannels(mRun.Channels());
    refreshChannels();
    refreshStatistics();
    mPlot->Refresh();
}

void ScopeWindow::RemoveChannel(int c)
{
    if (isTaking() || c < 0 || c >= mRun.ChannelCount()) {
        Module1::Beep();
        return;
    }
    mRun.RemoveChannel(c);
    // The run no longer matches a file saved earlier, so it counts as unsaved again if it has
    // rows.
    runEdited();
    refreshChannels();
    refreshStatistics();
    refreshMarkers();
    mPlot->Refresh();
}

void ScopeWindow::SetIntervalText(const QString &text)
{
    IntervalEF->setText(text);
}

// One button, three meanings, tested in this order: end watching a remote run, stop the own run,
// start a new one. All refusals come before the first change, so a start that is turned down
// leaves the old run, its title and its file name as they were.
void ScopeWindow::AcquisitionPB_Action()
{
    if (mRemote) {
        EndRemote();
        return;
    }
    if (mAcquisition.IsRunning()) {
        mAcquisition.AcquisitionStop();
        return;
    }
    if (mRun.ChannelCount() == 0) {
        Module1::Beep();
        showStatus(QStringLiteral("チャンネルを追加して下さい。"));
        return;
    }
    // One run at a time on the link: the main window's, or the program read-out, may have it.
    if (!LinkTurn::Instance().IsFreeFor(&mAcquisition)) {
        Module1::Beep();
        showStatus(QStringLiteral("ほかの取得が通信中です。終わってから始めて下さい。"));
        return;
    }
    if (!mayDiscardRun(QStringLiteral("取得開始"), QStringLiteral("保存していないデータがあります。新しい取得で置き換えますか？"),
                       QStringLiteral("置き換える")))
        return;
    mAcquisition.mTargets = ScopeChannel::Targets(mRun.Channels());
    mAcquisition.mTargetText = mRun.Channel(0).mTarget.mName;
    mAcquisition.mInterval = AcquisitionSettings::IntervalFromText(IntervalEF->text());
    mAcquisition.mTotal = AcquisitionSettings::TotalFromText(CountEF->text());
    mAcquisition.mRideThroughPortLoss = RideCB->isChecked();
    mRun.Reset(mRun.Channels());
    // The limit watch starts over with the channels as they stand now, including any change made
    // since the last run.
    mLimits.Reset(mRun.Channels());
    // A new run is no file's: the title and the name a save offers are the window's again.
    setTitle(cTitle);
    mDataFile.clear();
    mLiveLine.clear();
    mAwayRow = -1;
    refreshMarkers();
    SetPaused(false);
    // Must be running before cycles arrive: drawFrame reads its elapsed time without asking
    // whether it was ever started.
    mSinceStatistics.start();
    mAcquisition.AcquisitionPB_Action();
    // A run that started has shown itself (runStarted); one that did not says why.
    if (!mAcquisition.IsRunning()) {
        refreshHealth();
        mPlot->Refresh();
        refreshControls();
    }
}

void ScopeWindow::runStarted()
{
    mHealthShown = true;
    refreshHealth();
    mPlot->Refresh();
    refreshControls();
}

void ScopeWindow::cycleTaken(const AcquisitionCycle &cycle)
{
    showCycle(cycle, mAcquisition.mStartTime, mAcquisition.mAcqireSpeed);
}

void ScopeWindow::showCycle(const AcquisitionCycle &cycle, double startMicros, double speedMs)
{
    // First of all, because the markers below point at RowCount() - 1, which is this cycle's row
    // only once it has been added.
    mRun.AddCycle(cycle, startMicros);
    bool alarmed = false;
    for (const LimitCrossing &crossing : mLimits.Take(cycle)) {
        mRun.AddMarker({mRun.RowCount() - 1, ScopeMarker::cLimit, crossing.mNote});
        mMarkersChanged = true;
        // A crossing with side 0 gets its marker but raises no alarm, and several crossings in one
        // cycle raise one alarm together.
        alarmed = alarmed || crossing.mSide != 0;
        if (!mRemote)
            Q_EMIT markerTaken(crossing.mNote, cycle.mReadings.value(crossing.mChannel).mTime);
    }
    if (alarmed)
        alarm();
    // The line's pieces, as text and as drawn: a channel beyond its limits in red.
    QStringList plain{QStringLiteral("#%1=>").arg(cycle.mNumber)};
    // Runs in step with plain, piece for piece: widths are measured on plain, where no markup
    // counts, and the line is joined from html.
    QStringList html{plain.first().toHtmlEscaped()};
    for (int c = 0; c < mRun.ChannelCount(); ++c) {
        const AcquisitionReading r = cycle.mReadings.value(c);
        plain << mRun.Channel(c).mName + u'=' + (r.mTaken ? mRun.Channel(c).ValueText(r.mValue) : QStringLiteral("--"));
        html << (mLimits.IsOutside(c) ? QStringLiteral("<span style=\"color:%1\">%2</span>").arg(cAlarmColor, plain.last().toHtmlEscaped())
                                      : plain.last().toHtmlEscaped());
    }
    plain << QStringLiteral("/ ") + NumberPattern::Format(speedMs, u"#") + QStringLiteral("ms");
    html << plain.last().toHtmlEscaped();
    // Many channels take more rows, never a cut line.
    const QFontMetrics metrics = ResultST->fontMetrics();
    QList<int> widths;
    for (const QString &piece : std::as_const(plain))
        widths << metrics.horizontalAdvance(piece);
    const QList<int> starts = ScopeLayout::Rows(widths, metrics.horizontalAdvance(u' '),
                                                ResultST->width() > 0 ? ResultST->width() : std::numeric_limits<int>::max());
    mLiveLine.clear();
    // A piece whose index is in starts opens a new row, the others follow after a space. With four
    // pieces and starts 0 and 2, pieces 0 and 1 share the first row, 2 and 3 the second.
    for (qsizetype i = 0; i < html.size(); ++i)
        mLiveLine += (i == 0 ? QString() : starts.contains(int(i)) ? QStringLiteral("<br>") : QStringLiteral(" ")) + html.at(i);
    // At most one frame every cLiveFrameMs; a cycle that comes sooner waits for the next one.
    const qint64 since = mSinceFrame.isValid() ? mSinceFrame.elapsed() : cLiveFrameMs;
    // The first cycle is drawn at once, as an unstarted timer counts as a full wait. With cycles
    // at 0, 10, 20, 30 and 40 ms, frames come at 0 and 40; the rows in between are already in the
    // run and appear with the later frame.
    if (since >= cLiveFrameMs)
        drawFrame();
}

void ScopeWindow::drawFrame()
{
    mSinceFrame.start();
    // A lost port or a remote status keeps its place in the line; refreshControls puts it there.
    if (!mAcquisition.IsAway() && mRemoteStatus.isEmpty())
        ResultST->setText(mLiveLine);
    mPlot->Refresh();
    // Reads and clears the flag in one step, so the marker table is refilled only for frames that
    // follow a new marker.
    if (std::exchange(mMarkersChanged, false))
        refreshMarkers();
    // Slower than the frames: 33 ms apart, fifteen make 495 ms, so the sixteenth after a restart,
    // at 528 ms, is the first to refresh the figures.
    if (mSinceStatistics.elapsed() >= cStatisticsPeriodMs) {
        refreshStatistics();
        refreshHealth();
        mSinceStatistics.restart();
    }
}

// Refreshes everything without regard to the frame pace, since the last cycles may still be
// waiting for a frame. A run that ended without rows has nothing to save.
void ScopeWindow::runStopped()
{
    mRunUnsaved = mRun.RowCount() > 0;
    mPlot->Refresh();
    refreshStatistics();
    refreshMarkers();
    mMarkersChanged = false;
    refreshHealth();
    refreshControls();
}

// Shows the bare title, so a crossing's flag in the window's title goes as well.
void ScopeWindow::setTitle(const QString &title)
{
    mTitle = title;
    setWindowTitle(title);
}

void ScopeWindow::showStatus(const QString &text)
{
    ResultST->setText(text.toHtmlEscaped());
}

// The status line takes the first that applies: remote status, lost port, silent board, the
// engine's line after a run, the live line. An engine line beginning with # is passed over for the
// live line, and when nothing applies the text stays.
void ScopeWindow::refreshControls()
{
    const bool running = isTaking();
    AcquisitionPB->setText(mRemote ? QStringLiteral("ストップ") : mAcquisition.AcquisitionPBCaption());
    // Enabled during a run even if the link is taken, since the button is then needed to stop.
    AcquisitionPB->setEnabled(running || LinkTurn::Instance().IsFreeFor(&mAcquisition));
    PublishEF->setEnabled(!running);
    IntervalEF->setEnabled(!running);
    CountEF->setEnabled(!running);
    AddPB->setEnabled(!running);
    RemovePB->setEnabled(!running);
    // The engine's own line when it has something to say: a lost port, for one; and a board that
    // has not answered for a second.
    if (mRemote && !mRemoteStatus.isEmpty())
        showStatus(mRemoteStatus);
    else if (running && mAcquisition.IsAway())
        showStatus(mAwayText);
    else if (running && mAcquisition.IsSilent())
        showStatus(mAcquisition.NoAnswerLine());
    else if (!running && !mAcquisition.mResultST.isEmpty() && !mAcquisition.mResultST.startsWith(u'#'))
        showStatus(mAcquisition.mResultST);
    else if (!mLiveLine.isEmpty())
        ResultST->setText(mLiveLine);
}

// The button's checked state is the pause state itself, which IsPaused reads back; the plot is
// told here to match.
void ScopeWindow::SetPaused(bool paused)
{
    PausePB->setChecked(paused);
    mPlot->SetFollowing(!paused);
}

bool ScopeWindow::IsPaused() const
{
    return PausePB->isChecked();
}

void ScopeWindow::DropMarker()
{
    if (mRun.RowCount() == 0) {
        Module1::Beep();
        return;
    }
    // Live, where the samples are now; paused, where the cursor line stands.
    qint64 row = mRun.RowCount() - 1;
    if (!isTaking() || IsPaused()) {
        // Without a mouse position the middle of the window serves: from 2,000,000 to 6,000,000 µs
        // that is 4,000,000.
        const double at = mPlot->MouseTime().value_or((mPlot->View().Start() + mPlot->View().End()) / 2.0);
        row = mRun.NearestRow(at);
    }
    QString note;
    // The row is settled before the question, so rows that arrive while the dialog is open do not
    // move the marker.
    if (!mNoteDialog(this, note))
        return;
    mRun.AddMarker({row, ScopeMarker::cNote, note});
    runEdited();
    refreshMarkers();
    mPlot->update();
}

bool ScopeWindow::HasUnsavedRun() const
{
    // A run still going counts as unsaved, but only once it has a row.
    return mRun.RowCount() > 0 && (mRunUnsaved || isTaking());
}

void ScopeWindow::runEdited()
{
    mRunUnsaved = mRun.RowCount() > 0;
}

void ScopeWindow::SetNoteDialog(NoteDialog dialog)
{
    // An empty function brings back the platform's dialog, so mNoteDialog can be called without a
    // check.
    mNoteDialog = dialog ? std::move(dialog) : NoteDialog(platformNoteDialog);
}

void ScopeWindow::SetChannelDialog(ChannelDialog dialog)
{
    mChannelDialog = dialog ? std::move(dialog) : ChannelDialog(platformChannelDialog);
}

#include "ScopeWindow.h"

#include "ScopePlot.h"

#include <QLabel>
#include <QLineEdit>

// Watching a run that another computer publishes, and the field that publishes the scope's own.

bool ScopeWindow::BeginRemote(const QString &source)
{
    if (!mayDiscardRun(QStringLiteral("リモート"), QStringLiteral("保存していないデータがあります。リモートの記録で置き換えますか？"),
                       QStringLiteral("置き換える")))
        return false;
    // One run at a time in the window: the scope's own, or the remote one watched before, ends first.
    if (mAcquisition.IsRunning())
        mAcquisition.AcquisitionStop();
    EndRemote();
    mRemote = true;
    mRunUnsaved = false;
    mRemoteStart = -1.0;
    mRemoteCycles = 0;
    mRemoteMarkers.clear();
    mRemoteStatus = QStringLiteral("リモートの記録を待っています... (%1)").arg(source);
    mRun.Reset(mRun.Channels());
    mLimits.Reset(mRun.Channels());
    mLiveLine.clear();
    mAwayRow = -1;
    mDataFile.clear();
    mHealthShown = false;
    setTitle(cTitle + QStringLiteral(" — リモート: ") + source);
    refreshMarkers();
    refreshStatistics();
    refreshHealth();
    SetPaused(false);
    mSinceStatistics.start();
    mPlot->Refresh();
    refreshControls();
    return true;
}

void ScopeWindow::SetRemoteChannels(const QList<ScopeChannel> &channels, double intervalMs)
{
    if (!mRemote)
        return;
    const QList<ScopeChannel> setup = channels.mid(0, ScopeChannel::cMaxChannels);
    bool sameTargets = setup.size() == mRun.ChannelCount();
    for (int c = 0; sameTargets && c < mRun.ChannelCount(); ++c)
        sameTargets = setup.at(c).mTarget.mName == mRun.Channel(c).mTarget.mName;
    if (sameTargets) {
        for (int c = 0; c < mRun.ChannelCount(); ++c)
            mRun.SetChannel(c, setup.at(c));
    } else {
        // Rows of other targets would not line up with the new columns.
        mRun.Reset(setup);
        mRemoteStart = -1.0;
        mRemoteCycles = 0;
        mLiveLine.clear();
    }
    mLimits.Reset(mRun.Channels());
    SetIntervalText(QString::number(intervalMs));
    refreshChannels();
    refreshStatistics();
    refreshMarkers();
    mPlot->Refresh();
}

void ScopeWindow::AddRemoteCycle(const AcquisitionCycle &cycle)
{
    if (!mRemote || mRun.ChannelCount() == 0)
        return;
    if (mRemoteStart < 0.0)
        mRemoteStart = cycle.mTime;
    ++mRemoteCycles;
    // What is watched is this window's run, not saved yet.
    mRunUnsaved = true;
    const double speedMs = mRemoteCycles > 1 ? (cycle.mTime - mRemoteStart) / 1000.0 / double(mRemoteCycles - 1) : 0.0;
    showCycle(cycle, mRemoteStart, speedMs);
    if (!mRemoteMarkers.isEmpty())
        placeRemoteMarkers();
}

void ScopeWindow::AddRemoteMarker(const QString &note, double micros)
{
    if (!mRemote)
        return;
    const ScopeMarker::Kind kind = ScopeMarker::KindOfNote(note);
    // The scope's own limits mark the crossings; port gaps and notes come from the robot.
    if (kind == ScopeMarker::cLimit)
        return;
    mRemoteMarkers.append({micros, note});
    placeRemoteMarkers();
}

void ScopeWindow::placeRemoteMarkers()
{
    // A marker may come before the cycle it belongs to: it waits for its row.
    for (qsizetype m = 0; m < mRemoteMarkers.size();) {
        const auto &[micros, note] = mRemoteMarkers.at(m);
        if (mRemoteStart < 0.0 || micros > mRemoteStart + mRun.LastTime()) {
            ++m;
            continue;
        }
        mRun.AddMarker({mRun.NearestRow(micros - mRemoteStart), ScopeMarker::KindOfNote(note), note});
        mMarkersChanged = true;
        mRemoteMarkers.removeAt(m);
    }
}

void ScopeWindow::SetRemoteStatus(const QString &text)
{
    if (!mRemote)
        return;
    mRemoteStatus = text;
    refreshControls();
}

void ScopeWindow::EndRemote()
{
    if (!std::exchange(mRemote, false))
        return;
    mRemoteStatus.clear();
    mRemoteMarkers.clear();
    mPlot->Refresh();
    refreshStatistics();
    refreshMarkers();
    refreshControls();
    Q_EMIT remoteEnded();
}

QString ScopeWindow::PublishUrl() const
{
    return PublishEF->text().trimmed();
}

void ScopeWindow::SetPublishState(const QString &text)
{
    PublishST->setText(text);
    PublishST->setVisible(!text.isEmpty());
}

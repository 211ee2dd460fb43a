#include "ScopeWindow.h"

#include "ScopePlot.h"
#include "link/Module1.h"
#include "settings/PreferClass.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QLabel>

// Watching a run unattended: crossings of the limits while nobody looks, a port that goes away
// and comes back, and the line's health.

namespace {

const QString cTitleFlag = QStringLiteral("[範囲外] ");

}

void ScopeWindow::silenceChanged(bool silent)
{
    Q_UNUSED(silent);
    refreshHealth();
    refreshControls();
}

void ScopeWindow::portAway()
{
    // The gap follows the last row taken: marked on the time axis and by a marker.
    mAwayRow = mRun.RowCount() - 1;
    if (mAwayRow >= 0) {
        mRun.AddGap(mAwayRow);
        mRun.AddMarker({mAwayRow, ScopeMarker::cPortGap, ScopeMarker::PortGapNote()});
        refreshMarkers();
    }
    const QString port = gPref && gPref->mPortInfo ? gPref->mPortInfo->mName : QString();
    mAwayText = QStringLiteral("接続が切れました。ポートが戻るのを待っています... (%1)").arg(QDir::toNativeSeparators(port));
    mPlot->Refresh();
    refreshControls();
}

void ScopeWindow::portBack(double awayMicros)
{
    const QList<ScopeMarker> &markers = mRun.Markers();
    for (int m = 0; m < markers.size(); ++m) {
        if (markers.at(m).mRow == mAwayRow && markers.at(m).mKind == ScopeMarker::cPortGap) {
            mRun.SetMarkerNote(m, ScopeMarker::PortGapNote(awayMicros));
            break;
        }
    }
    refreshMarkers();
    mLiveLine = QStringLiteral("再接続しました。取得を続けます...");
    mPlot->update();
}

void ScopeWindow::alarm()
{
    if (isActiveWindow())
        return;
    if (SoundCB->isChecked())
        Module1::Beep();
    QWidget::setWindowTitle(cTitleFlag + mTitle);
    QApplication::alert(this);
}

void ScopeWindow::changeEvent(QEvent *event)
{
    // Seen: the flag of a crossing goes.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        setWindowTitle(mTitle);
    QMainWindow::changeEvent(event);
}

void ScopeWindow::refreshHealth()
{
    if (!mHealthShown) {
        HealthST->setText(QStringLiteral("回線: --"));
        return;
    }
    // The run's figures, as the engine last told them; they stay when it stops.
    const AcquisitionState &state = mAcquisition.State();
    QStringList figures;
    for (const auto &[label, value] : state.mHealth.Figures())
        figures << label + u' ' + value;
    // A board silent for a second is said first; a USB adapter that holds every answer back
    // slows the whole run, said beside the figures.
    const QString silence = state.mRunning && state.mSilent ? mAcquisition.NoAnswerLine() + QStringLiteral("\n") : QString();
    HealthST->setText(silence + QStringLiteral("回線: ") + figures.join(QStringLiteral(", "))
                      + (state.mLatencyNote.isEmpty() ? QString() : QStringLiteral("\n") + state.mLatencyNote));
}

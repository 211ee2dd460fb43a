#pragma once

#include "ScopeLayout.h"
#include "ScopeRun.h"
#include "ScopeView.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QRubberBand;

// The scope's plot: every shown channel of a run on one time axis, drawn from each channel's
// min/max pyramid. The wheel zooms and a rubber band (right button, or Shift with the left)
// zooms to its box, in time, in value or both (SetZoomMode); dragging pans. A cursor line
// follows the mouse and the legend reads each channel's nearest sample there. The keys (Home, A,
// B, Escape, M) are the window's, so that they work wherever its focus is.
class ScopePlot : public QWidget
{
    Q_OBJECT

public:
    explicit ScopePlot(QWidget *parent = nullptr);

    // The run is not owned; null shows an empty plot.
    void SetRun(const ScopeRun *run);
    ScopeView &View() { return mView; }
    const ScopeView &View() const { return mView; }
    void SetZoomMode(ScopeView::ZoomMode mode) { mZoomMode = mode; }
    void SetLegendShown(bool shown);
    // Whose Y axis is labelled when each channel has its own.
    void SetAxisChannel(int c);
    // Following: the window moves with the newest samples at every Refresh.
    void SetFollowing(bool following);
    bool IsFollowing() const { return mFollowing; }
    // The run has changed: the window follows it, if following, and the plot is drawn anew.
    void Refresh();
    // Home: the whole run.
    void FitAll();

    std::optional<double> CursorA() const { return mCursorA; }
    std::optional<double> CursorB() const { return mCursorB; }
    void SetCursors(std::optional<double> a, std::optional<double> b);
    // A or B to where the cursor line stands, if it is in view.
    void SetCursorAtMouse(bool b);
    // The time under the mouse's cursor line, where it was last on the plot.
    std::optional<double> MouseTime() const { return mMouseTime; }
    void SetMouseTime(std::optional<double> micros);

    // The legend's lines: each shown channel's value at the cursor line, and with both cursors
    // their times, Δt and each channel's Δ.
    QStringList LegendLines() const;
    // Draws the whole plot into area: what paintEvent shows (and what the benchmark times).
    void Draw(QPainter &painter, const QRect &area);
    // The legend's box as last drawn.
    QRect LegendBox() const { return mLegendBox; }

Q_SIGNALS:
    // The person moved or zoomed the view (the window stops following).
    void viewChangedByHand();
    void cursorsChanged();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // The legend: the time and the cursors' line (empty when none), then each shown channel's
    // line with its colour.
    struct Legend
    {
        QString mHead;
        QList<std::pair<QColor, QString>> mEntries;
    };
    Legend legend() const;
    QRect plotRect(const QRect &area) const;
    // Grid lines go into grid (the plot area's own picture), labels through painter.
    void drawTimeAxis(QPainter &grid, QPainter &painter, const QRect &plot);
    void drawValueAxis(QPainter &grid, QPainter &painter, const QRect &plot);
    void drawTraces();
    // Each shown channel's limits as dashed lines in its colour, into the plot area's picture.
    void drawLimits(QPainter &grid);
    void drawMarks(QPainter &painter, const QRect &plot);
    void drawLegend(QPainter &painter, const QRect &plot);
    // The cursor line's time while it is in view.
    std::optional<double> mouseTimeInView() const;
    // The converted value of the channel's sample nearest to micros, and that sample's time.
    bool valueAt(int c, double micros, double &value, double &time) const;

    const ScopeRun *mRun = nullptr;
    ScopeView mView;
    ScopeView::ZoomMode mZoomMode = ScopeView::cZoomX;
    int mAxisChannel = 0;
    bool mFollowing = true;
    bool mLegendShown = true;
    std::optional<double> mCursorA;
    std::optional<double> mCursorB;
    std::optional<double> mMouseTime;

    // A drag in progress: panning from mPressAt, or a rubber band.
    QPoint mPressAt;
    bool mPanning = false;
    double mPressStart = 0.0;
    double mPressEnd = 0.0;
    double mPressYLow = 0.0;
    double mPressYHigh = 0.0;
    QRubberBand *mBand = nullptr;

    // The markers' labels as last drawn, from mLabelOrigin.
    QList<ScopeLayout::MarkerLabel> mLabels;
    QPoint mLabelOrigin;
    QRect mLegendBox;

    QImage mTraces;
    std::vector<ScopeColumn> mScratch;
    QList<QPoint> mPoints;
    QList<qsizetype> mStarts;
};

/*
 * Draws a run as traces over a grid, with limits, port gaps, markers, cursors and a legend, and
 * turns the mouse into panning, zooming and reading. mView holds the shown window of time and the
 * vertical part: the mouse handlers change it and ask for a repaint, and the drawing methods map
 * times and values to pixels through it. Draw works from back to front, and its order matters: the
 * marks leave their labels in mLabels, which the legend then stands below and the tooltips look
 * up. The run is only read, and without one the time axis is still drawn.
 */
#include "ScopePlot.h"

#include "ScopeAxis.h"
#include "ScopeLayout.h"
#include "ScopeRaster.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QRubberBand>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Room around the plot, in pixels: the left holds the value labels and the turned title, the
// bottom the time labels. plotRect takes these off, and the axes measure back out by the same
// constants.
constexpr int cLeftMargin = 70;
constexpr int cRightMargin = 10;
constexpr int cTopMargin = 10;
constexpr int cBottomMargin = 26;
const QColor cGrid(0xe4, 0xe4, 0xe4);
const QColor cCursorLine(0x90, 0x90, 0x90);
const QColor cMarkerColor(0x30, 0x30, 0x30);
const QColor cCursorA(0xb0, 0x00, 0x20);
const QColor cCursorB(0x00, 0x40, 0xb0);
// A trace beyond its limits; kept apart from the palette's vermilion by being pure red.
const QColor cAlarm(0xe0, 0x00, 0x00);
const QColor cGap(0x80, 0x80, 0x80, 110);
const QColor cLabelBack(255, 255, 255, 200);
// The markers' labels take at most a fifth of the plot's height, in at most this many rows (the
// last for counts), and a label at most a quarter of its width.
constexpr int cMaxLabelRows = 4;

}

ScopePlot::ScopePlot(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ScopePlot"));
    // Moves must arrive with no button held, or the cursor line and the legend's readings would
    // follow the mouse only during a drag.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // At this size the margins leave a plot of 240 by 164 pixels, so the mouse handlers, which
    // divide by its width and height, do not meet a zero.
    setMinimumSize(320, 200);
    // Qt does not clear the background before a paint, so Draw has to cover the whole area itself,
    // as its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScopePlot::SetRun(const ScopeRun *run)
{
    // Only the pointer is taken: the run has to stay alive until another, or null, is set. The
    // view and the cursors keep their times.
    mRun = run;
    update();
}

void ScopePlot::SetAxisChannel(int c)
{
    // Stored unchecked: drawValueAxis brings it into range at each paint and passes to a shown
    // channel when this one is hidden.
    mAxisChannel = c;
    update();
}

void ScopePlot::SetLegendShown(bool shown)
{
    mLegendShown = shown;
    update();
}

void ScopePlot::SetFollowing(bool following)
{
    mFollowing = following;
    // Turning it on applies Follow at once; turning it off leaves the view where it stands.
    Refresh();
}

void ScopePlot::Refresh()
{
    if (mFollowing && mRun)
        mView.Follow(*mRun);
    update();
}

void ScopePlot::FitAll()
{
    // A fit leaves mFollowing as it is, so while that is set the next Refresh calls Follow again.
    if (mRun)
        mView.Fit(*mRun);
    update();
}

void ScopePlot::SetCursors(std::optional<double> a, std::optional<double> b)
{
    mCursorA = a;
    mCursorB = b;
    update();
    // Sent on each call, also when the times are unchanged or cleared, so a listener that sets the
    // cursors in answer would come back here.
    Q_EMIT cursorsChanged();
}

void ScopePlot::SetCursorAtMouse(bool b)
{
    // With no mouse time in view nothing changes; otherwise the other cursor is passed on as it
    // stands.
    const std::optional<double> at = mouseTimeInView();
    if (!at)
        return;
    if (b)
        SetCursors(mCursorA, at);
    else
        SetCursors(at, mCursorB);
}

std::optional<double> ScopePlot::mouseTimeInView() const
{
    // What is kept is a time and not a pixel, so a move of the view can leave it outside the
    // window. Both ends of the window count as inside.
    if (mMouseTime && *mMouseTime >= mView.Start() && *mMouseTime <= mView.End())
        return mMouseTime;
    return std::nullopt;
}

void ScopePlot::SetMouseTime(std::optional<double> micros)
{
    mMouseTime = micros;
    update();
}

QRect ScopePlot::plotRect(const QRect &area) const
{
    return area.adjusted(cLeftMargin, cTopMargin, -cRightMargin, -cBottomMargin);
}

void ScopePlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Draw(painter, rect());
}

void ScopePlot::Draw(QPainter &painter, const QRect &area)
{
    painter.fillRect(area, Qt::white);
    const QRect plot = plotRect(area);
    if (plot.width() <= 0 || plot.height() <= 0)
        return;
    // The plot area is made in an opaque picture of its own, grid and traces, and copied in one
    // piece: no blending, one fill.
    if (mTraces.size() != plot.size())
        mTraces = QImage(plot.size(), QImage::Format_RGB32);
    mTraces.fill(Qt::white);
    {
        // The block ends this painter, so the grid and the limits are finished before the traces
        // are rasterized into the same picture.
        QPainter grid(&mTraces);
        grid.setFont(painter.font());
        drawTimeAxis(grid, painter, plot);
        drawValueAxis(grid, painter, plot);
        drawLimits(grid);
    }
    drawTraces();
    painter.drawImage(plot.topLeft(), mTraces);
    drawMarks(painter, plot);
    drawLegend(painter, plot);
    painter.setPen(Qt::black);
    // The one-pixel outline of this rectangle falls just outside the plot on each side, so no
    // trace pixel is covered.
    painter.drawRect(plot.adjusted(-1, -1, 0, 0));
}

void ScopePlot::drawTimeAxis(QPainter &grid, QPainter &painter, const QRect &plot)
{
    const double start = mView.Start() / 1e6;
    const double end = mView.End() / 1e6;
    // Asks for about one step per 80 pixels, and at least two: 800 pixels give 10, 240 give 3.
    const double step = ScopeAxis::Step(end - start, std::max(2, plot.width() / 80));
    const QFontMetrics metrics(painter.font());
    grid.setPen(cGrid);
    painter.setPen(Qt::black);
    for (const double t : ScopeAxis::Ticks(start, end, step)) {
        // The view counts in microseconds, the axis in seconds. x counts from the plot's left, as
        // the picture does, so the label drawn on the widget adds plot.left().
        const int x = int(std::lround(mView.XOf(t * 1e6, plot.width())));
        grid.drawLine(x, 0, x, plot.height() - 1);
        const QString text = ScopeAxis::Label(t, step) + QStringLiteral(" s");
        // The last label ("10 s") may reach into the margin, never past the widget's edge.
        const int left = ScopeAxis::LabelLeft(plot.left() + x, metrics.horizontalAdvance(text), plot.left() - cLeftMargin,
                                              plot.right() + cRightMargin);
        painter.drawText(left, plot.bottom() + 4 + metrics.ascent(), text);
    }
}

void ScopePlot::drawValueAxis(QPainter &grid, QPainter &painter, const QRect &plot)
{
    if (!mRun || mRun->ChannelCount() == 0)
        return;
    // The channel set for the axis may be hidden or out of this run's range: the index is clamped,
    // then the first shown channel stands in. With none shown the clamped one stays, so the axis
    // still has a range.
    int c = std::clamp(mAxisChannel, 0, mRun->ChannelCount() - 1);
    if (!mRun->Channel(c).mShown)
        for (int other = 0; other < mRun->ChannelCount(); ++other)
            if (mRun->Channel(other).mShown) {
                c = other;
                break;
            }
    const ScopeChannel &channel = mRun->Channel(c);
    const auto [low, high] = mView.ShownRange(*mRun, c);
    const double step = ScopeAxis::Step(high - low, std::max(2, plot.height() / 50));
    const QFontMetrics metrics(painter.font());
    const QColor color = mView.mSharedAxis ? QColor(Qt::black) : QColor(channel.mColor);
    grid.setPen(cGrid);
    painter.setPen(color);
    for (const double v : ScopeAxis::Ticks(low, high, step)) {
        // The highest value is row 0 and the lowest the last row: for 0 to 10 on 101 rows, 7.5
        // lands on (10 - 7.5) / 10 * 100 = 25.
        const int row = int(std::lround((high - v) / (high - low) * (plot.height() - 1)));
        const int y = plot.top() + row;
        grid.drawLine(0, row, plot.width() - 1, row);
        const QString text = ScopeAxis::Label(v, step);
        painter.drawText(plot.left() - 6 - metrics.horizontalAdvance(text), y + metrics.ascent() / 2, text);
    }
    // A shared axis belongs to no single channel, so it is black and titled with the unit alone,
    // or not at all without one.
    if (!mView.mSharedAxis || !channel.mUnit.isEmpty()) {
        painter.setPen(color);
        const QString title = mView.mSharedAxis ? channel.mUnit
                                                : channel.mName + (channel.mUnit.isEmpty() ? QString() : QStringLiteral(" [") + channel.mUnit + u']');
        painter.save();
        // After the turn by -90 degrees the text runs upwards, and starting half its width back
        // centres it on the plot's height.
        painter.translate(plot.left() - cLeftMargin + metrics.ascent() + 2, plot.center().y());
        painter.rotate(-90);
        painter.drawText(-metrics.horizontalAdvance(title) / 2, 0, title);
        painter.restore();
    }
}

void ScopePlot::drawTraces()
{
    if (!mRun)
        return;
    // Columns and breaks depend on the view and the run, not on the channel, so they are made
    // once, before the loop.
    const ScopeColumns columns = mView.Columns(mTraces.width());
    const ScopeRaster::Breaks breaks = ScopeView::TraceBreaks(*mRun);
    for (int c = 0; c < mRun->ChannelCount(); ++c) {
        const ScopeChannel &channel = mRun->Channel(c);
        if (!channel.mShown)
            continue;
        // Trace fills mPoints and mStarts, and Rasterize must use them before the next channel
        // overwrites them. Later channels are painted over earlier ones.
        ScopeRaster::Trace(mRun->Samples(c), columns, mView.Rows(*mRun, c, mTraces.height()), mScratch, mPoints, breaks, &mStarts);
        ScopeRaster::Rasterize(mPoints, mTraces, QColor(channel.mColor).rgb(),
                             channel.HasLimits() ? mView.AlarmRows(*mRun, c, mTraces.height(), cAlarm.rgb()) : ScopeRaster::Alarm{},
                             mStarts);
    }
}

void ScopePlot::drawLimits(QPainter &grid)
{
    if (!mRun)
        return;
    // Drawn on the picture before the traces, so a trace running along its limit stays visible
    // over the dashes.
    for (int c = 0; c < mRun->ChannelCount(); ++c) {
        const ScopeChannel &channel = mRun->Channel(c);
        if (!channel.mShown || !channel.HasLimits())
            continue;
        QColor color(channel.mColor);
        color.setAlpha(150);
        grid.setPen(QPen(color, 1, Qt::DashLine));
        for (const std::optional<double> &limit : {channel.mLow, channel.mHigh}) {
            if (!limit)
                continue;
            // A limit outside the shown range gets a row outside the picture and is skipped, not
            // drawn at the edge.
            const int row = mView.RowOf(*mRun, c, *limit, mTraces.height());
            if (row >= 0 && row < mTraces.height())
                grid.drawLine(0, row, mTraces.width() - 1, row);
        }
    }
}

void ScopePlot::drawMarks(QPainter &painter, const QRect &plot)
{
    mLabels.clear();
    // Widget coordinates, not bounded: a time out of view gives an x beyond the plot, which the
    // code below either clamps or tests with inside.
    const auto xOf = [&](double micros) { return plot.left() + int(std::lround(mView.XOf(micros, plot.width()))); };
    const auto inside = [&](int x) { return x >= plot.left() && x <= plot.right(); };
    const QFontMetrics metrics(painter.font());
    if (mCursorA && mCursorB) {
        // Clamped, so the shaded span still reaches the plot's edge when one cursor is out of
        // view, although that cursor's own line is left out further below.
        const int a = std::clamp(xOf(*mCursorA), plot.left(), plot.right());
        const int b = std::clamp(xOf(*mCursorB), plot.left(), plot.right());
        painter.fillRect(QRect(QPoint(std::min(a, b), plot.top()), QPoint(std::max(a, b), plot.bottom())), QColor(0, 0, 0, 14));
    }
    if (mRun) {
        // While the port was away: from the last row before to the first after (or on, while away).
        for (const qint64 row : mRun->Gaps()) {
            // Clamping both ends makes a gap wholly out of view collapse to from == to, which the
            // test below drops.
            const int from = std::clamp(xOf(mRun->RowTime(row)), plot.left(), plot.right());
            const int to = row + 1 < mRun->RowCount() ? std::clamp(xOf(mRun->RowTime(row + 1)), plot.left(), plot.right())
                                                      : plot.right();
            if (to > from)
                painter.fillRect(QRect(QPoint(from, plot.top()), QPoint(to, plot.bottom())), QBrush(cGap, Qt::BDiagPattern));
        }
        painter.setPen(QPen(cMarkerColor, 1, Qt::DashLine));
        QList<ScopeLayout::Marker> shown;
        for (const ScopeMarker &marker : mRun->Markers()) {
            const int x = xOf(mRun->RowTime(marker.mRow));
            if (!inside(x))
                continue;
            painter.drawLine(x, plot.top(), x, plot.bottom());
            // Labels are laid out from the plot's left and moved by mLabelOrigin when drawn, so x
            // is made relative here. A marker without a note keeps its bare sign.
            shown.append({x - plot.left(), marker.mNote.isEmpty() ? QStringLiteral("▼") : QStringLiteral("▼ ") + marker.mNote});
        }
        // Markers may come in any order of time; their labels are laid out from the left.
        std::stable_sort(shown.begin(), shown.end(), [](const auto &a, const auto &b) { return a.mX < b.mX; });
        // A fifth of the height in lines, kept between 2 and 4: with lines of 16 pixels, a height
        // of 600 gives 7, so 4, and 200 gives 2. Two is the least, so that a row for notes remains
        // beside the one for counts.
        const int rows = std::clamp(plot.height() / 5 / metrics.height(), 2, cMaxLabelRows);
        mLabels = ScopeLayout::MarkerLabels(shown, rows, metrics.height(), std::max(plot.width() / 4, 40), plot.width() - 1,
                                            [&](const QString &text) { return metrics.horizontalAdvance(text); });
        // Kept with mLabels for event(), so that the tooltip tests the rectangles where they were
        // drawn.
        mLabelOrigin = plot.topLeft() + QPoint(0, 2);
        painter.setPen(cMarkerColor);
        for (const ScopeLayout::MarkerLabel &label : std::as_const(mLabels)) {
            const QRect rect = label.mRect.translated(mLabelOrigin);
            painter.fillRect(rect, cLabelBack);
            painter.drawText(rect.left(), rect.top() + metrics.ascent(), label.mText);
        }
    }
    for (const auto &[cursor, color, name] : {std::tuple{mCursorA, cCursorA, QStringLiteral("A")}, std::tuple{mCursorB, cCursorB, QStringLiteral("B")}}) {
        if (!cursor || !inside(xOf(*cursor)))
            continue;
        const int x = xOf(*cursor);
        painter.setPen(QPen(color, 1));
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.drawText(x + 3, plot.bottom() - 4, name);
    }
    if (mMouseTime && inside(xOf(*mMouseTime))) {
        painter.setPen(QPen(cCursorLine, 1, Qt::DotLine));
        painter.drawLine(xOf(*mMouseTime), plot.top(), xOf(*mMouseTime), plot.bottom());
    }
}

bool ScopePlot::valueAt(int c, double micros, double &value, double &time) const
{
    // mRun is not checked here, as legend() has done so. On a negative index value and time are
    // left untouched; otherwise value is the raw one, before the channel's conversion.
    const ScopeSamples &samples = mRun->Samples(c);
    const qint64 i = samples.Nearest(micros);
    if (i < 0)
        return false;
    value = samples.Value(i);
    time = samples.Time(i);
    return true;
}

ScopePlot::Legend ScopePlot::legend() const
{
    Legend legend;
    if (!mRun)
        return legend;
    const bool both = mCursorA && mCursorB;
    // A cursor line out of view (after a zoom, Home or going live) reads nothing. The time is said
    // once, the row's; a channel whose nearest sample is in another row says its own.
    const std::optional<double> at = mouseTimeInView();
    // Row -1 leaves out both the time in the head and the channels' readings; the cursors' part
    // does not depend on it.
    const qint64 row = at ? mRun->NearestRow(*at) : -1;
    QStringList head;
    if (row >= 0)
        head << QStringLiteral("時刻 %1 s").arg(mRun->RowTime(row) / 1e6, 0, 'f', 3);
    if (both) {
        head << QStringLiteral("A %1 s  B %2 s  Δt %3 s")
                    .arg(*mCursorA / 1e6, 0, 'f', 3)
                    .arg(*mCursorB / 1e6, 0, 'f', 3)
                    .arg((*mCursorB - *mCursorA) / 1e6, 0, 'f', 3);
    }
    legend.mHead = head.join(QStringLiteral("   "));
    for (int c = 0; c < mRun->ChannelCount(); ++c) {
        const ScopeChannel &channel = mRun->Channel(c);
        if (!channel.mShown)
            continue;
        QString line = channel.mName;
        double raw = 0.0;
        double time = 0.0;
        if (row >= 0 && valueAt(c, *at, raw, time)) {
            line += QStringLiteral(": ") + channel.ValueText(raw);
            // A channel's sample index is compared with the run's row, so a different index means
            // the value comes from another row.
            if (mRun->Samples(c).Nearest(*at) != row)
                line += QStringLiteral(" (%1 s)").arg(time / 1e6, 0, 'f', 3);
        }
        double rawA = 0.0;
        double rawB = 0.0;
        if (both && valueAt(c, *mCursorA, rawA, time) && valueAt(c, *mCursorB, rawB, time)) {
            // Each value is converted before subtracting, or an offset would be counted in the
            // difference: with 2x + 5, raw 10 and 13 give 25 and 31, so 6, where converting the
            // raw 3 would give 11.
            const double delta = channel.Converted(rawB) - channel.Converted(rawA);
            line += QStringLiteral("  Δ ") + ScopeChannel::ShortText(delta) + (channel.mUnit.isEmpty() ? QString() : u' ' + channel.mUnit);
        }
        legend.mEntries.append({QColor(channel.mColor), line});
    }
    return legend;
}

QStringList ScopePlot::LegendLines() const
{
    // Does not look at mLegendShown, so the lines are the same while the legend is hidden.
    const Legend shown = legend();
    QStringList lines;
    if (!shown.mHead.isEmpty())
        lines << shown.mHead;
    for (const auto &[color, line] : shown.mEntries)
        lines << line;
    return lines;
}

void ScopePlot::drawLegend(QPainter &painter, const QRect &plot)
{
    // Emptied first, so that no old box remains when there is nothing to show.
    mLegendBox = {};
    const Legend shown = mLegendShown ? legend() : Legend();
    if (shown.mHead.isEmpty() && shown.mEntries.isEmpty())
        return;
    const QFontMetrics metrics(painter.font());
    const int lineHeight = metrics.height();
    // The time and the cursors' line spans the top; the channels' lines go in columns below it,
    // each with its colour's swatch, so that many channels take a band across the plot, not a
    // tall block.
    constexpr int cSwatch = 16;
    constexpr int cColumnGap = 14;
    QList<int> widths;
    for (const auto &[color, line] : shown.mEntries)
        widths.append(cSwatch + metrics.horizontalAdvance(line));
    // The 24 pixels are 6 outside the box and 6 inside it on each side. The places come in the
    // order of the entries, so one index serves both, and the widths too.
    const QList<QPoint> at = ScopeLayout::Columns(widths, lineHeight, cColumnGap, plot.width() - 24, plot.height() / 4);
    int width = metrics.horizontalAdvance(shown.mHead);
    int height = 0;
    for (qsizetype i = 0; i < at.size(); ++i) {
        width = std::max(width, at.at(i).x() + widths.at(i));
        height = std::max(height, at.at(i).y() + lineHeight);
    }
    const int head = shown.mHead.isEmpty() ? 0 : lineHeight;
    // lineHeight has to be the height drawMarks laid the labels out with; both take it from the
    // painter's font. Two rows of 16 pixels put the box 6 + 32 = 38 below the plot's top.
    const int top = plot.top() + 6 + ScopeLayout::RowsUsed(mLabels, lineHeight) * lineHeight;
    const QRect box(plot.left() + 6, top, width + 12, head + height + 6);
    mLegendBox = box;
    painter.fillRect(box, QColor(255, 255, 255, 200));
    painter.setPen(cGrid);
    painter.drawRect(box);
    painter.setPen(Qt::black);
    if (head > 0)
        painter.drawText(box.left() + 6, box.top() + 3 + metrics.ascent(), shown.mHead);
    for (qsizetype i = 0; i < at.size(); ++i) {
        const auto &[color, line] = shown.mEntries.at(i);
        const QPoint corner = box.topLeft() + QPoint(6, 3 + head) + at.at(i);
        painter.fillRect(QRect(corner.x(), corner.y() + lineHeight / 2 - 1, 11, 3), color);
        painter.drawText(corner.x() + cSwatch, corner.y() + metrics.ascent(), line);
    }
}

bool ScopePlot::event(QEvent *event)
{
    // A label shows its whole note, a count every note it stands for.
    if (event->type() == QEvent::ToolTip) {
        const QPoint at = static_cast<QHelpEvent *>(event)->pos();
        for (const ScopeLayout::MarkerLabel &label : std::as_const(mLabels))
            if (label.mRect.translated(mLabelOrigin).contains(at)) {
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), label.mNotes.join(u'\n'), this);
                return true;
            }
        // Away from the labels an open tip is closed, and returning true keeps QWidget's own
        // tooltip handling from running.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void ScopePlot::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    mPressAt = event->position().toPoint();
    // The right button, or the left with Shift, draws a zoom band; the plain left button pans.
    const bool band = event->button() == Qt::RightButton
        || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    if (band) {
        // Made on first use, then hidden and shown again. Its visibility is what tells the move
        // and release handlers that a band is being drawn.
        if (!mBand)
            mBand = new QRubberBand(QRubberBand::Rectangle, this);
        mBand->setGeometry(ScopeView::BandRect(mZoomMode, mPressAt, mPressAt, plotRect(rect())));
        mBand->show();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        mPanning = true;
        // The view as it was at the press: each move is worked out from it and not from the move
        // before, so rounding does not pile up and the traces keep to the mouse.
        mPressStart = mView.Start();
        mPressEnd = mView.End();
        mPressYLow = mView.YLow();
        mPressYHigh = mView.YHigh();
    }
}

void ScopePlot::mouseMoveEvent(QMouseEvent *event)
{
    const QRect plot = plotRect(rect());
    const QPoint at = event->position().toPoint();
    // The cursor line goes where the mouse is once the view has moved under it.
    const auto followMouse = [&] {
        if (plot.contains(at))
            SetMouseTime(mView.TimeAt(at.x() - plot.left(), plot.width()));
    };
    if (mBand && mBand->isVisible()) {
        followMouse();
        mBand->setGeometry(ScopeView::BandRect(mZoomMode, mPressAt, at, plot));
        return;
    }
    if (!mPanning) {
        followMouse();
        return;
    }
    const double dx = double(at.x() - mPressAt.x()) / plot.width();
    const double dy = double(at.y() - mPressAt.y()) / plot.height();
    if (mZoomMode != ScopeView::cZoomY) {
        // Dragging right goes back in time: 180 of 720 pixels on a window of 4 to 14 s shift it by
        // 2.5 s, to 1.5 to 11.5 s.
        const double shift = dx * (mPressEnd - mPressStart);
        mView.SetWindow(mPressStart - shift, mPressEnd - shift);
    }
    if (mZoomMode != ScopeView::cZoomX) {
        // Screen y grows downwards, so a drag down raises the shown part and the traces move down
        // with the mouse.
        const double lift = dy * (mPressYHigh - mPressYLow);
        mView.SetYPart(mPressYLow + lift, mPressYHigh + lift);
    }
    followMouse();
    update();
    // Refresh and FitAll do not send this, so a listener can tell the person's moves from the
    // plot's own.
    Q_EMIT viewChangedByHand();
}

void ScopePlot::mouseReleaseEvent(QMouseEvent *event)
{
    mPanning = false;
    if (!mBand || !mBand->isVisible())
        return;
    // Hidden before the size is tested, so a drag too short to zoom ends the band as well.
    mBand->hide();
    const QRect plot = plotRect(rect());
    // A click, or a drag across the direction that is not zoomed, zooms nothing.
    const QPoint dragged = event->position().toPoint() - mPressAt;
    // At least 4 pixels are needed in the zoomed direction; where both are zoomed, one is enough.
    // In cZoomX a drag of 2 across and 80 down is dropped.
    const bool wide = std::abs(dragged.x()) >= 4;
    const bool tall = std::abs(dragged.y()) >= 4;
    if (!(mZoomMode == ScopeView::cZoomX ? wide : mZoomMode == ScopeView::cZoomY ? tall : wide || tall))
        return;
    const QRect box = ScopeView::BandRect(mZoomMode, mPressAt, event->position().toPoint(), plot);
    // ZoomTo is given fractions of the plot, counted from its top left: a band starting 180 pixels
    // into 720 has a left of 0.25.
    mView.ZoomTo(mZoomMode, QRectF(double(box.left() - plot.left()) / plot.width(), double(box.top() - plot.top()) / plot.height(),
                                   double(box.width()) / plot.width(), double(box.height()) / plot.height()));
    update();
    Q_EMIT viewChangedByHand();
}

void ScopePlot::wheelEvent(QWheelEvent *event)
{
    const QRect plot = plotRect(rect());
    const QPointF at = event->position();
    // An angle of 120, one notch of a common wheel, gives a factor of 1.2; two give 1.44, and one
    // notch back 1 / 1.2.
    const double factor = std::pow(1.2, event->angleDelta().y() / 120.0);
    // The zoom is given the place under the mouse: its time, and its height as a part from 0 at
    // the bottom to 1 at the top, clamped for a mouse over the margins.
    mView.Zoom(mZoomMode, factor, mView.TimeAt(at.x() - plot.left(), plot.width()),
               1.0 - std::clamp((at.y() - plot.top()) / plot.height(), 0.0, 1.0));
    update();
    event->accept();
    Q_EMIT viewChangedByHand();
}

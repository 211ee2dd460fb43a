/*
 * Fills the side tables from mRun and keeps the side panel wide enough for them. A refresh writes
 * its table anew from the run, so it is called after the run has changed. While the channel and
 * marker tables are filled, mFillingTables keeps their itemChanged handlers from taking the new
 * cells for edits. Refilling the channels or the statistics, like resizing the window, ends in
 * fitSidePanel.
 */
#include "ScopeWindow.h"

#include "ScopePlot.h"
#include "ScopeStatistics.h"

#include <QComboBox>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>

#include <algorithm>

// The side tables: the channels, their statistics and the markers.

void ScopeWindow::refreshChannels()
{
    mFillingTables = true;
    // Remembered so that the same row can be made current again after the refill, provided the run
    // still has that many channels.
    const int current = ChannelTW->currentRow();
    ChannelTW->setRowCount(mRun.ChannelCount());
    for (int c = 0; c < mRun.ChannelCount(); ++c) {
        const ScopeChannel &channel = mRun.Channel(c);
        auto *shown = new QTableWidgetItem;
        shown->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        shown->setCheckState(channel.mShown ? Qt::Checked : Qt::Unchecked);
        shown->setBackground(QColor(channel.mColor));
        ChannelTW->setItem(c, cColumnShown, shown);
        const auto text = [&](int column, const QString &value) {
            auto *item = new QTableWidgetItem(value);
            // Not editable in place: a double click opens the channel's dialog instead.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            ChannelTW->setItem(c, column, item);
        };
        text(cColumnName, channel.mName);
        text(cColumnTarget, channel.mTarget.mName);
        text(cColumnConversion, channel.ConversionText());
        text(cColumnRange, channel.RangeText());
        text(cColumnLimits, channel.LimitsText());
    }
    if (current >= 0 && current < mRun.ChannelCount())
        ChannelTW->setCurrentCell(current, 0);
    ChannelTW->resizeColumnsToContents();
    mFillingTables = false;
    fitSidePanel();
}

void ScopeWindow::refreshStatistics()
{
    const std::optional<double> a = mPlot->CursorA();
    const std::optional<double> b = mPlot->CursorB();
    // Without both cursors the choice falls back to the whole run.
    const bool between = RangePM->currentIndex() == 1 && a && b;
    StatisticsTW->setRowCount(mRun.ChannelCount());
    for (int c = 0; c < mRun.ChannelCount(); ++c) {
        const ScopeChannel &channel = mRun.Channel(c);
        // Cursor B may stand left of A: with A at 5e6 and B at 2e6 the range is 2e6 to 5e6.
        const ScopeStatistics s(channel, between ? mRun.Statistics(c, std::min(*a, *b), std::max(*a, *b)) : mRun.Statistics(c));
        const QStringList texts = {channel.mName, s.AverageText(), s.StandardErrorText(), s.MinText(), s.MaxText(),
                                   s.CountText(), s.SumText()};
        for (int column = 0; column < texts.size(); ++column)
            StatisticsTW->setItem(c, column, new QTableWidgetItem(texts.at(column)));
    }
    StatisticsTW->resizeColumnsToContents();
    fitSidePanel();
}

namespace {

// The width that shows every column of table without scrolling sideways.
int fullWidth(const QTableWidget &table)
{
    // Room for the vertical scroll bar is counted even while it is hidden.
    int width = 2 * table.frameWidth() + table.verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < table.columnCount(); ++column)
        width += std::max(table.columnWidth(column), table.horizontalHeader()->sectionSizeHint(column));
    return width;
}

}

void ScopeWindow::fitSidePanel()
{
    if (!mSplitter || mSideSetByHand)
        return;
    // With a splitter 1100 wide the panel may take up to 495: columns needing 600 get 495, and
    // columns needing 200 get 260. The inner max keeps the upper bound from falling below 260 in a
    // narrow window, which std::clamp does not allow.
    const int total = mSplitter->width();
    // The plot keeps more than half of the window; the tables take what their columns need.
    const int wanted = std::clamp(std::max(fullWidth(*ChannelTW), fullWidth(*StatisticsTW)) + 16, 260, std::max(260, total * 45 / 100));
    // The panel is widened but not narrowed here. setSizes does not send splitterMoved, so
    // mSideSetByHand stays false.
    const QList<int> sizes = mSplitter->sizes();
    if (sizes.size() == 2 && sizes.at(1) < wanted)
        mSplitter->setSizes({total - wanted, wanted});
}

void ScopeWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // A wider window raises the panel's upper bound, so columns cut short before may now fit.
    fitSidePanel();
}

void ScopeWindow::refreshMarkers()
{
    mFillingTables = true;
    const QList<ScopeMarker> &markers = mRun.Markers();
    MarkerTW->setRowCount(int(markers.size()));
    for (int m = 0; m < markers.size(); ++m) {
        // Microseconds shown as seconds: 1234567 becomes 1.235.
        auto *time = new QTableWidgetItem(QString::number(mRun.RowTime(markers.at(m).mRow) / 1e6, 'f', 3));
        time->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        MarkerTW->setItem(m, 0, time);
        // Keeps the default flags, so the note can be edited in place.
        MarkerTW->setItem(m, 1, new QTableWidgetItem(markers.at(m).mNote));
    }
    mFillingTables = false;
}

void ScopeWindow::editChannel(int c)
{
    if (c < 0 || c >= mRun.ChannelCount())
        return;
    // The dialog gets a copy, and the run changes through SetChannel once it returns true.
    ScopeChannel channel = mRun.Channel(c);
    if (mChannelDialog(this, channel, isTaking()))
        SetChannel(c, channel);
}

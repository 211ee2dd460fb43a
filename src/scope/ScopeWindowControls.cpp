/*
 * Builds the toolbar, the plot, the side panel and the status line, and joins their signals to the
 * run, the plot and the acquisition engine. createControls makes the widgets first and connects
 * nearly all of them afterwards, so that filling in captions and items does not set off handlers
 * too early. restoreSettings and keepSettings are a pair: one puts the kept values into the
 * widgets, the other reads them back from there. Edits in the channel and marker tables reach mRun
 * through itemChanged handlers, which stand aside while mFillingTables is set.
 */
#include "ScopeWindow.h"

#include "ScopePlot.h"
#include "acquisition/AcquisitionSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

// The window's controls, how they are wired, and the window's own settings.

namespace {

// The table starts with no rows; the refresh methods set their number. Selection is one whole row
// at a time, so currentRow() is enough to tell the buttons which channel or marker is meant. The
// parent owns the table.
QTableWidget *table(QWidget *parent, const QString &name, const QStringList &headings)
{
    auto *t = new QTableWidget(0, int(headings.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headings);
    t->verticalHeader()->setVisible(false);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

}

// Caption and width of each span in microseconds: 10e6 is 10 seconds, and 0.0 goes with the choice
// that shows everything. The position in this list is also the index in SpanPM and the number kept
// in the settings, so a new or moved entry changes what an index kept earlier selects.
const QList<std::pair<QString, double>> ScopeWindow::cSpans = {
    {QStringLiteral("10 秒"), 10e6}, {QStringLiteral("60 秒"), 60e6}, {QStringLiteral("すべて"), 0.0}};

// Has to run before restoreSettings and keepSettings, which use the widgets made here. Each widget
// belongs to its Qt parent, so none is deleted by hand.
void ScopeWindow::createControls()
{
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ScopeBar"));
    bar->setMovable(false);
    addToolBar(bar);
    AcquisitionPB = button(bar, QStringLiteral("AcquisitionPB"), mAcquisition.AcquisitionPBCaption());
    bar->addWidget(AcquisitionPB);
    bar->addWidget(new QLabel(QStringLiteral(" インターバル (ms): "), bar));
    // Holds until restoreSettings finds a valid kept setup. The field is plain text, turned into a
    // number by AcquisitionSettings::IntervalFromText when it is needed.
    IntervalEF = new QLineEdit(QStringLiteral("20"), bar);
    IntervalEF->setObjectName(QStringLiteral("IntervalEF"));
    IntervalEF->setMaximumWidth(60);
    bar->addWidget(IntervalEF);
    bar->addWidget(new QLabel(QStringLiteral(" 自動停止 (回数): "), bar));
    CountEF = new QLineEdit(QStringLiteral("しない"), bar);
    CountEF->setObjectName(QStringLiteral("CountEF"));
    CountEF->setMaximumWidth(70);
    bar->addWidget(CountEF);
    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral(" 表示: "), bar));
    SpanPM = new QComboBox(bar);
    SpanPM->setObjectName(QStringLiteral("SpanPM"));
    // Adding the first item already changes the current index from -1 to 0. The handler is
    // connected further down because it uses mPlot, which does not exist yet at this point.
    for (const auto &[caption, span] : cSpans)
        SpanPM->addItem(caption);
    bar->addWidget(SpanPM);
    PausePB = button(bar, QStringLiteral("PausePB"), QStringLiteral("一時停止"));
    PausePB->setCheckable(true);
    bar->addWidget(PausePB);
    HomePB = button(bar, QStringLiteral("HomePB"), QStringLiteral("全体 (Home)"));
    bar->addWidget(HomePB);
    ZoomPM = new QComboBox(bar);
    ZoomPM->setObjectName(QStringLiteral("ZoomPM"));
    ZoomPM->addItems({QStringLiteral("ズーム: 時間"), QStringLiteral("ズーム: 値"), QStringLiteral("ズーム: 両方")});
    bar->addWidget(ZoomPM);
    SharedCB = new QCheckBox(QStringLiteral("共通の軸"), bar);
    SharedCB->setObjectName(QStringLiteral("SharedCB"));
    bar->addWidget(SharedCB);
    MarkerPB = button(bar, QStringLiteral("MarkerPB"), QStringLiteral("マーカー (M)"));
    bar->addWidget(MarkerPB);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("ScopeSplitter"));
    mSplitter = splitter;
    // Once the person has put the side panel's edge somewhere, it stays there.
    connect(splitter, &QSplitter::splitterMoved, this, [this] { mSideSetByHand = true; });
    // A widget made with the splitter as its parent becomes the next pane, so the plot is pane 0
    // and the side panel pane 1. The stretch factors below and fitSidePanel count on this order.
    mPlot = new ScopePlot(splitter);
    auto *side = new QWidget(splitter);
    auto *column = new QVBoxLayout(side);
    column->setContentsMargins(4, 0, 0, 0);
    // The headings must stand in the order of the cColumn constants, by which refreshChannels
    // places its cells.
    ChannelTW = table(side, QStringLiteral("ChannelTW"),
                      {QStringLiteral("表示"), QStringLiteral("名前"), QStringLiteral("取得データ"), QStringLiteral("変換"), QStringLiteral("Y 軸"),
                       QStringLiteral("警告範囲")});
    column->addWidget(new QLabel(QStringLiteral("チャンネル"), side));
    column->addWidget(ChannelTW, 3);
    auto *channelButtons = new QHBoxLayout;
    AddPB = button(side, QStringLiteral("AddPB"), QStringLiteral("追加..."));
    EditPB = button(side, QStringLiteral("EditPB"), QStringLiteral("設定..."));
    RemovePB = button(side, QStringLiteral("RemovePB"), QStringLiteral("削除"));
    channelButtons->addWidget(AddPB);
    channelButtons->addWidget(EditPB);
    channelButtons->addWidget(RemovePB);
    column->addLayout(channelButtons);
    auto *statisticsRow = new QHBoxLayout;
    statisticsRow->addWidget(new QLabel(QStringLiteral("統計"), side));
    RangePM = new QComboBox(side);
    RangePM->setObjectName(QStringLiteral("RangePM"));
    // refreshStatistics tests for index 1, the span between the cursors, so the order of these two
    // items matters.
    RangePM->addItems({QStringLiteral("全体"), QStringLiteral("カーソル A–B の間")});
    statisticsRow->addWidget(RangePM, 1);
    column->addLayout(statisticsRow);
    // The same seven columns, in the same order, as the texts that refreshStatistics puts into
    // each row.
    StatisticsTW = table(side, QStringLiteral("StatisticsTW"), QStringList{QStringLiteral("名前"), QStringLiteral("平均値"), QStringLiteral("標準誤差"), QStringLiteral("最小値"),
                                    QStringLiteral("最大値"), QStringLiteral("データ数"), QStringLiteral("合計値")});
    // The cells that refreshStatistics makes keep Qt's default flags, which allow editing, so
    // editing is turned off for the table as a whole.
    StatisticsTW->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(StatisticsTW, 3);
    column->addWidget(new QLabel(QStringLiteral("マーカー"), side));
    MarkerTW = table(side, QStringLiteral("MarkerTW"), {QStringLiteral("時刻 (s)"), QStringLiteral("メモ")});
    column->addWidget(MarkerTW, 2);
    RemoveMarkerPB = button(side, QStringLiteral("RemoveMarkerPB"), QStringLiteral("マーカーを削除"));
    column->addWidget(RemoveMarkerPB);
    RideCB = new QCheckBox(QStringLiteral("ケーブルが抜けても続ける"), side);
    RideCB->setObjectName(QStringLiteral("RideCB"));
    column->addWidget(RideCB);
    SoundCB = new QCheckBox(QStringLiteral("範囲外を音で知らせる"), side);
    SoundCB->setObjectName(QStringLiteral("SoundCB"));
    column->addWidget(SoundCB);
    // Each cycle to an MQTT broker too, for viewers on other computers.
    auto *publishRow = new QHBoxLayout;
    publishRow->addWidget(new QLabel(QStringLiteral("MQTT 送信先:"), side));
    PublishEF = new QLineEdit(side);
    PublishEF->setObjectName(QStringLiteral("PublishEF"));
    PublishEF->setPlaceholderText(QStringLiteral("mqtt://ホスト/トピック (空: 送らない)"));
    publishRow->addWidget(PublishEF, 1);
    column->addLayout(publishRow);
    PublishST = new QLabel(side);
    PublishST->setObjectName(QStringLiteral("PublishST"));
    PublishST->setWordWrap(true);
    // Takes no room until SetPublishState has a text to show.
    PublishST->hide();
    column->addWidget(PublishST);
    HealthST = new QLabel(side);
    HealthST->setObjectName(QStringLiteral("HealthST"));
    HealthST->setWordWrap(true);
    HealthST->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(HealthST);
    // When the window grows, the extra width goes to the plot and the side panel keeps its own.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    setCentralWidget(splitter);

    ResultST = new QLabel(this);
    ResultST->setObjectName(QStringLiteral("ResultST"));
    // A channel beyond its limits has its value in red.
    ResultST->setTextFormat(Qt::RichText);
    statusBar()->addWidget(ResultST, 1);

    connect(AcquisitionPB, &QPushButton::clicked, this, &ScopeWindow::AcquisitionPB_Action);
    // An index outside the list, such as -1, gives a default pair whose span is 0.0, the same as
    // showing everything.
    connect(SpanPM, &QComboBox::currentIndexChanged, this, [this](int index) {
        mPlot->View().SetSpan(cSpans.value(index).second);
        mPlot->Refresh();
    });
    // Connected to toggled, not clicked, so that a change of the button's state made in code
    // reaches the plot as well.
    connect(PausePB, &QPushButton::toggled, this, [this](bool paused) { mPlot->SetFollowing(!paused); });
    connect(HomePB, &QPushButton::clicked, this, &ScopeWindow::fitAll);
    // The plot's keys are the window's: they work wherever the focus is (a chooser, a table),
    // and a chooser does not take Home for its first item. A text field keeps its letters and Home.
    const auto key = [this](const QString &name, const QKeySequence &keys, auto slot) {
        // The action is in no menu. Adding it to the window is what makes its shortcut work.
        auto *action = new QAction(this);
        action->setObjectName(name);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    key(QStringLiteral("ScopeFitAll"), QKeySequence(Qt::Key_Home), [this] { fitAll(); });
    key(QStringLiteral("ScopeCursorA"), QKeySequence(Qt::Key_A), [this] { mPlot->SetCursorAtMouse(false); });
    key(QStringLiteral("ScopeCursorB"), QKeySequence(Qt::Key_B), [this] { mPlot->SetCursorAtMouse(true); });
    key(QStringLiteral("ScopeNoCursors"), QKeySequence(Qt::Key_Escape), [this] { mPlot->SetCursors(std::nullopt, std::nullopt); });
    // The index is cast straight to the enum, so the items of ZoomPM must keep the order of the
    // values of ScopeView::ZoomMode.
    connect(ZoomPM, &QComboBox::currentIndexChanged, this, [this](int index) { mPlot->SetZoomMode(ScopeView::ZoomMode(index)); });
    connect(SharedCB, &QCheckBox::toggled, this, [this](bool shared) {
        mPlot->View().mSharedAxis = shared;
        mPlot->update();
    });
    connect(MarkerPB, &QPushButton::clicked, this, &ScopeWindow::DropMarker);
    // The box counts from now, for the run going on too.
    connect(RideCB, &QCheckBox::toggled, this, [this](bool ride) { mAcquisition.mRideThroughPortLoss = ride; });
    // Any zoom or pan by hand holds the view where the person put it.
    connect(mPlot, &ScopePlot::viewChangedByHand, this, [this] {
        // With no run being taken, the plot may be zoomed and panned without the pause button
        // going down.
        if (isTaking())
            SetPaused(true);
    });
    connect(mPlot, &ScopePlot::cursorsChanged, this, &ScopeWindow::refreshStatistics);
    connect(RangePM, &QComboBox::currentIndexChanged, this, &ScopeWindow::refreshStatistics);
    connect(AddPB, &QPushButton::clicked, this, [this] {
        // The dialog needs a channel to start from, so it is given one for AD 0, made with the
        // number of channels there are so far. The channel is a local one and joins the run when
        // the dialog returns true; otherwise nothing has changed.
        AcquisitionTarget first;
        AcquisitionSettings::TargetOfName(QStringLiteral("AD 0"), QString(), first);
        ScopeChannel channel = ScopeChannel::OfTarget(first, int(Channels().size()));
        if (mChannelDialog(this, channel, false))
            AddChannel(channel);
    });
    // With no current row this passes -1, which editChannel turns away.
    connect(EditPB, &QPushButton::clicked, this, [this] { editChannel(ChannelTW->currentRow()); });
    connect(ChannelTW, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { editChannel(row); });
    connect(RemovePB, &QPushButton::clicked, this, [this] {
        if (ChannelTW->currentRow() >= 0)
            RemoveChannel(ChannelTW->currentRow());
    });
    connect(ChannelTW, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // itemChanged also comes when refreshChannels fills the table. Without the flag, every
        // refill would write its check marks back through SetChannel.
        if (mFillingTables || item->column() != cColumnShown)
            return;
        // A copy is changed and handed to SetChannel, the same way an edit in the dialog takes.
        ScopeChannel channel = mRun.Channel(item->row());
        channel.mShown = item->checkState() == Qt::Checked;
        SetChannel(item->row(), channel);
    });
    // The row is -1 when the table has no current cell, for example once it is empty; the plot is
    // then given channel 0.
    connect(ChannelTW, &QTableWidget::currentCellChanged, this, [this](int row) { mPlot->SetAxisChannel(std::max(row, 0)); });
    connect(MarkerTW, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // Column 1 holds the note. The time in column 0 is worked out from the marker's row and is
        // not for editing.
        if (mFillingTables || item->column() != 1)
            return;
        mRun.SetMarkerNote(item->row(), item->text());
        runEdited();
        mPlot->update();
    });
    connect(RemoveMarkerPB, &QPushButton::clicked, this, [this] {
        if (MarkerTW->currentRow() < 0)
            return;
        // The row in the table is the marker's index in the run. The marker goes from the run
        // first, since refreshMarkers rebuilds the table from there.
        mRun.RemoveMarker(MarkerTW->currentRow());
        runEdited();
        refreshMarkers();
        mPlot->update();
    });
}

// During a run the view is paused first, or following the new rows would move it away from the
// fit. With no run being taken, the same call releases the pause.
void ScopeWindow::fitAll()
{
    SetPaused(isTaking());
    mPlot->FitAll();
}

void ScopeWindow::restoreSettings()
{
    // Without a kept geometry, or with one that Qt does not accept, the window gets a default
    // size.
    const QByteArray geometry = mSettings.Geometry();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        resize(1100, 640);
    // Without a valid kept setup the channels, the interval and the publishing address stay as
    // they are.
    const ScopeProfile kept = mSettings.Channels();
    if (kept.IsValid()) {
        SetChannels(kept.mChannels);
        SetIntervalText(QString::number(kept.mIntervalMs));
    }
    // A kept index may lie outside the list: with three spans, 7 becomes 2 and -3 becomes 0.
    SpanPM->setCurrentIndex(std::clamp(mSettings.SpanIndex(), 0, int(cSpans.size()) - 1));
    // setCurrentIndex sends no signal when the index stays the same. A kept 0 on a box already at
    // 0 would leave the view without its span, so it is set here directly.
    mPlot->View().SetSpan(cSpans.value(SpanPM->currentIndex()).second);
    // Ticking the box sends toggled, which passes the setting on to the plot. RideCB below reaches
    // the acquisition the same way.
    SharedCB->setChecked(mSettings.SharedAxis());
    CountEF->setText(mSettings.StopCountText());
    RideCB->setChecked(mSettings.Reconnect());
    if (kept.IsValid())
        PublishEF->setText(kept.mPublish);
    SoundCB->setChecked(mSettings.AlarmSound());
}

void ScopeWindow::keepSettings()
{
    mSettings.SetGeometry(saveGeometry());
    // The interval read from the text is divided by 1000 to give the milliseconds that a profile
    // holds, and restoreSettings writes them back into the field.
    ScopeProfile setup = ScopeProfile::Of(Channels(), AcquisitionSettings::IntervalFromText(IntervalEF->text()) / 1000.0);
    // ScopeProfile::Of is given just the channels and the interval, so the address is added before
    // the setup is stored.
    setup.mPublish = PublishUrl();
    mSettings.SetChannels(setup);
    mSettings.SetSpanIndex(SpanPM->currentIndex());
    mSettings.SetSharedAxis(SharedCB->isChecked());
    mSettings.SetStopCountText(CountEF->text());
    mSettings.SetReconnect(RideCB->isChecked());
    mSettings.SetAlarmSound(SoundCB->isChecked());
}

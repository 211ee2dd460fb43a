#include "ScopeWindow.h"

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/LinkTurn.h"
#include "ScopeChannelDialog.h"
#include "link/Module1.h"
#include "link/TransSepaWindow.h"
#include "platform/MicroClock.h"
#include "platform/SerialPort.h"
#include "results/NumberPattern.h"
#include "ScopeFile.h"
#include "ScopePlot.h"
#include "settings/PreferClass.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString cTitle = QStringLiteral("スコープ");
const QString cTitleFlag = QStringLiteral("[範囲外] ");
// The marker a gap in the run gets; with the time the port was away once it is back.
const QString cAwayNote = QStringLiteral("ポート断");
const QString cAlarmColor = QStringLiteral("#e00000");
const QString cDataFilter = QStringLiteral("CSV (*.csv);;Excel ブック (*.xlsx);;Marnook のデータ (*.csv *.xlsx *.xls);;すべてのファイル (*)");
const QString cProfileFilter = QStringLiteral("プロファイル (*.json);;すべてのファイル (*)");
// The live view's spans, µs; 0 follows the whole run.
const QList<std::pair<QString, double>> cSpans = {
    {QStringLiteral("10 秒"), 10e6}, {QStringLiteral("60 秒"), 60e6}, {QStringLiteral("すべて"), 0.0}};
const QStringList cStatisticColumns = {QStringLiteral("平均値"), QStringLiteral("標準誤差"), QStringLiteral("最小値"),
                                       QStringLiteral("最大値"), QStringLiteral("データ数"), QStringLiteral("合計値")};
enum ChannelColumn { cColumnShown, cColumnName, cColumnTarget, cColumnConversion, cColumnRange, cColumnLimits, cChannelColumnCount };

QString platformFileDialog(QWidget *window, const QString &title, const QString &filter, bool save)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return save ? QFileDialog::getSaveFileName(window, title, folder, filter)
                : QFileDialog::getOpenFileName(window, title, folder, filter);
}

bool platformNoteDialog(QWidget *window, QString &note)
{
    bool ok = false;
    const QString text = QInputDialog::getText(window, QStringLiteral("マーカー"), QStringLiteral("メモ (なくてもかまいません):"),
                                               QLineEdit::Normal, QString(), &ok);
    note = text.trimmed();
    return ok;
}

bool platformChannelDialog(QWidget *window, ScopeChannel &channel, bool targetFixed)
{
    ScopeChannelDialog dialog(channel, targetFixed, window);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    QString problem;
    return dialog.Channel(channel, problem);
}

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

// What a converted statistic reads: the raw one's text where there is no conversion.
QString statisticText(const ScopeChannel &channel, double raw, bool spread, const QString &rawText)
{
    if (!channel.HasConversion() || !std::isfinite(raw))
        return rawText;
    const double value = spread ? std::fabs(raw * channel.mScale) : channel.Converted(raw);
    return (spread ? QStringLiteral("±") : QString()) + ScopeChannel::ShortText(value)
        + (channel.mUnit.isEmpty() ? QString() : u' ' + channel.mUnit);
}

}

ScopeWindow::ScopeWindow(QWidget *parent)
    : QMainWindow(parent), mAcquisition(Platform::microClock()), mFileDialog(platformFileDialog),
      mNoteDialog(platformNoteDialog), mChannelDialog(platformChannelDialog)
{
    setObjectName(QStringLiteral("ScopeWindow"));
    setTitle(cTitle);
    setAttribute(Qt::WA_DeleteOnClose, false);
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
    mAcquisition.AcquisitionStop();
}

void ScopeWindow::createControls()
{
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ScopeBar"));
    bar->setMovable(false);
    addToolBar(bar);
    AcquisitionPB = button(bar, QStringLiteral("AcquisitionPB"), mAcquisition.AcquisitionPBCaption());
    bar->addWidget(AcquisitionPB);
    bar->addWidget(new QLabel(QStringLiteral(" インターバル (ms): "), bar));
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
    mPlot = new ScopePlot(splitter);
    auto *side = new QWidget(splitter);
    auto *column = new QVBoxLayout(side);
    column->setContentsMargins(4, 0, 0, 0);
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
    RangePM->addItems({QStringLiteral("全体"), QStringLiteral("カーソル A–B の間")});
    statisticsRow->addWidget(RangePM, 1);
    column->addLayout(statisticsRow);
    StatisticsTW = table(side, QStringLiteral("StatisticsTW"), QStringList{QStringLiteral("名前")} + cStatisticColumns);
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
    HealthST = new QLabel(side);
    HealthST->setObjectName(QStringLiteral("HealthST"));
    HealthST->setWordWrap(true);
    HealthST->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(HealthST);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    ResultST = new QLabel(this);
    ResultST->setObjectName(QStringLiteral("ResultST"));
    // A channel beyond its limits has its value in red.
    ResultST->setTextFormat(Qt::RichText);
    statusBar()->addWidget(ResultST, 1);

    connect(AcquisitionPB, &QPushButton::clicked, this, &ScopeWindow::AcquisitionPB_Action);
    connect(SpanPM, &QComboBox::currentIndexChanged, this, [this](int index) {
        mPlot->View().SetSpan(cSpans.value(index).second);
        mPlot->Refresh();
    });
    connect(PausePB, &QPushButton::toggled, this, [this](bool paused) { mPlot->SetFollowing(!paused); });
    connect(HomePB, &QPushButton::clicked, this, [this] {
        SetPaused(mAcquisition.IsRunning());
        mPlot->FitAll();
    });
    connect(ZoomPM, &QComboBox::currentIndexChanged, this, [this](int index) { mPlot->SetZoomMode(ScopeView::ZoomMode(index)); });
    connect(SharedCB, &QCheckBox::toggled, this, [this](bool shared) {
        mPlot->View().mSharedAxis = shared;
        mPlot->update();
    });
    connect(MarkerPB, &QPushButton::clicked, this, &ScopeWindow::DropMarker);
    // The box counts from now, for the run going on too.
    connect(RideCB, &QCheckBox::toggled, this, [this](bool ride) { mAcquisition.mRideThroughPortLoss = ride; });
    connect(mPlot, &ScopePlot::markerRequested, this, &ScopeWindow::DropMarker);
    // Any zoom or pan by hand holds the view where the person put it.
    connect(mPlot, &ScopePlot::viewChangedByHand, this, [this] {
        if (mAcquisition.IsRunning())
            SetPaused(true);
    });
    connect(mPlot, &ScopePlot::cursorsChanged, this, &ScopeWindow::refreshStatistics);
    connect(RangePM, &QComboBox::currentIndexChanged, this, &ScopeWindow::refreshStatistics);
    connect(AddPB, &QPushButton::clicked, this, [this] {
        AcquisitionTarget first;
        AcquisitionSettings::TargetOfName(QStringLiteral("AD 0"), QString(), first);
        ScopeChannel channel = ScopeChannel::OfTarget(first, int(Channels().size()));
        if (mChannelDialog(this, channel, false))
            AddChannel(channel);
    });
    connect(EditPB, &QPushButton::clicked, this, [this] { editChannel(ChannelTW->currentRow()); });
    connect(ChannelTW, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { editChannel(row); });
    connect(RemovePB, &QPushButton::clicked, this, [this] {
        if (ChannelTW->currentRow() >= 0)
            RemoveChannel(ChannelTW->currentRow());
    });
    connect(ChannelTW, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (mFillingTables || item->column() != cColumnShown)
            return;
        ScopeChannel channel = mRun.Channel(item->row());
        channel.mShown = item->checkState() == Qt::Checked;
        SetChannel(item->row(), channel);
    });
    connect(ChannelTW, &QTableWidget::currentCellChanged, this, [this](int row) { mPlot->SetAxisChannel(std::max(row, 0)); });
    connect(MarkerTW, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (mFillingTables || item->column() != 1)
            return;
        mRun.SetMarkerNote(item->row(), item->text());
        mPlot->update();
    });
    connect(RemoveMarkerPB, &QPushButton::clicked, this, [this] {
        if (MarkerTW->currentRow() < 0)
            return;
        mRun.RemoveMarker(MarkerTW->currentRow());
        refreshMarkers();
        mPlot->update();
    });
}

void ScopeWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("ファイル"));
    file->setObjectName(QStringLiteral("ScopeFileMenu"));
    const auto item = [this](QMenu *menu, const QString &name, const QString &caption, const QKeySequence &keys, auto slot) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(keys);
        action->setMenuRole(QAction::NoRole);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    const QStringList data{QStringLiteral(".csv"), QStringLiteral(".xlsx")};
    const QStringList profile{QStringLiteral(".json")};
    // Each command asks for its file and acts on it; cancelled, nothing happens.
    const auto withFile = [this](const QString &title, const QString &filter, const QStringList &extensions, bool save,
                                 bool (ScopeWindow::*act)(const QString &)) {
        return [=, this] {
            const QString file = askFile(title, filter, extensions, save);
            if (!file.isEmpty())
                (this->*act)(file);
        };
    };
    item(file, QStringLiteral("ScopeOpen"), QStringLiteral("開く..."), QKeySequence(Qt::CTRL | Qt::Key_O),
         withFile(QStringLiteral("開く"), cDataFilter, data, false, &ScopeWindow::OpenFile));
    item(file, QStringLiteral("ScopeSave"), QStringLiteral("保存..."), QKeySequence(Qt::CTRL | Qt::Key_S),
         withFile(QStringLiteral("保存"), cDataFilter, data, true, &ScopeWindow::SaveFile));
    file->addSeparator();
    item(file, QStringLiteral("ScopeLoadProfile"), QStringLiteral("プロファイルを読込..."), QKeySequence(),
         withFile(QStringLiteral("プロファイルを読込"), cProfileFilter, profile, false, &ScopeWindow::LoadProfile));
    item(file, QStringLiteral("ScopeSaveProfile"), QStringLiteral("プロファイルを保存..."), QKeySequence(),
         withFile(QStringLiteral("プロファイルを保存"), cProfileFilter, profile, true, &ScopeWindow::SaveProfile));
    file->addSeparator();
    item(file, QStringLiteral("ScopeClose"), QStringLiteral("閉じる"), QKeySequence(Qt::CTRL | Qt::Key_W), &QWidget::close);
    QMenu *edit = menuBar()->addMenu(QStringLiteral("編集"));
    item(edit, QStringLiteral("ScopeCopy"), QStringLiteral("表示範囲の行をコピー"), QKeySequence(Qt::CTRL | Qt::Key_C), &ScopeWindow::CopyRows);
    // M anywhere in the window but in a text field, which takes the letter as text.
    item(edit, QStringLiteral("ScopeMarker"), QStringLiteral("マーカー"), QKeySequence(Qt::Key_M), &ScopeWindow::DropMarker);
}

void ScopeWindow::restoreSettings()
{
    const QByteArray geometry = mSettings.Geometry();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        resize(1100, 640);
    const ScopeProfile kept = mSettings.Channels();
    QList<ScopeChannel> channels;
    if (kept.IsValid() && ScopeChannel::FromProfile(kept, channels).isEmpty()) {
        SetChannels(channels);
        SetIntervalText(QString::number(kept.mIntervalMs));
    }
    SpanPM->setCurrentIndex(std::clamp(mSettings.SpanIndex(), 0, int(cSpans.size()) - 1));
    mPlot->View().SetSpan(cSpans.value(SpanPM->currentIndex()).second);
    SharedCB->setChecked(mSettings.SharedAxis());
    CountEF->setText(mSettings.StopCountText());
    RideCB->setChecked(mSettings.Reconnect());
    SoundCB->setChecked(mSettings.AlarmSound());
}

void ScopeWindow::keepSettings()
{
    mSettings.SetGeometry(saveGeometry());
    mSettings.SetChannels(ScopeChannel::ToProfile(Channels(), AcquisitionSettings::IntervalFromText(IntervalEF->text()) / 1000.0));
    mSettings.SetSpanIndex(SpanPM->currentIndex());
    mSettings.SetSharedAxis(SharedCB->isChecked());
    mSettings.SetStopCountText(CountEF->text());
    mSettings.SetReconnect(RideCB->isChecked());
    mSettings.SetAlarmSound(SoundCB->isChecked());
}

void ScopeWindow::closeEvent(QCloseEvent *event)
{
    // A run ends with the window: the port is let go.
    mAcquisition.AcquisitionStop();
    keepSettings();
    event->accept();
}

void ScopeWindow::SetChannels(const QList<ScopeChannel> &channels)
{
    bool sameTargets = channels.size() == mRun.ChannelCount();
    for (int c = 0; sameTargets && c < mRun.ChannelCount(); ++c)
        sameTargets = channels.at(c).mTarget.mName == mRun.Channel(c).mTarget.mName;
    // The targets of a run stay until it stops: their answers are on the way.
    if (!sameTargets && mAcquisition.IsRunning()) {
        Module1::Beep();
        return;
    }
    if (sameTargets) {
        for (int c = 0; c < mRun.ChannelCount(); ++c)
            mRun.SetChannel(c, channels.at(c));
        mLimits.SetChannels(mRun.Channels());
    } else {
        mRun.Reset(channels.mid(0, ScopeChannel::cMaxChannels));
    }
    refreshChannels();
    refreshStatistics();
    refreshMarkers();
    mPlot->Refresh();
}

void ScopeWindow::AddChannel(const ScopeChannel &channel)
{
    if (mAcquisition.IsRunning() || mRun.ChannelCount() >= ScopeChannel::cMaxChannels) {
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
    if (c < 0 || c >= mRun.ChannelCount())
        return;
    // The target of a running channel stays: its answers are on the way.
    if (mAcquisition.IsRunning() && channel.mTarget.mName != mRun.Channel(c).mTarget.mName) {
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
    if (mAcquisition.IsRunning() || c < 0 || c >= mRun.ChannelCount()) {
        Module1::Beep();
        return;
    }
    mRun.RemoveChannel(c);
    refreshChannels();
    refreshStatistics();
    refreshMarkers();
    mPlot->Refresh();
}

void ScopeWindow::editChannel(int c)
{
    if (c < 0 || c >= mRun.ChannelCount())
        return;
    ScopeChannel channel = mRun.Channel(c);
    if (mChannelDialog(this, channel, mAcquisition.IsRunning()))
        SetChannel(c, channel);
}

void ScopeWindow::SetIntervalText(const QString &text)
{
    IntervalEF->setText(text);
}

void ScopeWindow::AcquisitionPB_Action()
{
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
    mAcquisition.mTargets = ScopeChannel::Targets(mRun.Channels());
    mAcquisition.mTargetText = mRun.Channel(0).mTarget.mName;
    mAcquisition.mInterval = AcquisitionSettings::IntervalFromText(IntervalEF->text());
    mAcquisition.mTotal = AcquisitionSettings::TotalFromText(CountEF->text());
    mAcquisition.mRideThroughPortLoss = RideCB->isChecked();
    mRun.Reset(mRun.Channels());
    mLimits.Reset(mRun.Channels());
    mLiveLine.clear();
    mAwayRow = -1;
    refreshMarkers();
    SetPaused(false);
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

void ScopeWindow::silenceChanged(bool silent)
{
    Q_UNUSED(silent);
    refreshHealth();
    refreshControls();
}

void ScopeWindow::cycleTaken(const AcquisitionCycle &cycle)
{
    mRun.AddCycle(cycle, mAcquisition.mStartTime);
    bool alarmed = false;
    for (const LimitCrossing &crossing : mLimits.Take(cycle)) {
        mRun.AddMarker(mRun.RowCount() - 1, crossing.mNote);
        mMarkersChanged = true;
        alarmed = alarmed || crossing.mSide != 0;
    }
    if (alarmed)
        alarm();
    QString values;
    for (int c = 0; c < mRun.ChannelCount(); ++c) {
        const AcquisitionReading r = cycle.mReadings.value(c);
        const QString value = (mRun.Channel(c).mName + u'='
                               + (r.mTaken ? mRun.Channel(c).ValueText(r.mValue) : QStringLiteral("--"))).toHtmlEscaped();
        values += (c > 0 ? QStringLiteral(" ") : QString())
            + (mLimits.IsOutside(c) ? QStringLiteral("<span style=\"color:%1\">%2</span>").arg(cAlarmColor, value) : value);
    }
    mLiveLine = QStringLiteral("#%1=&gt; ").arg(cycle.mNumber) + values + QStringLiteral(" / ")
        + NumberPattern::Format(mAcquisition.mAcqireSpeed, u"#") + QStringLiteral("ms");
    // At most one frame every cLiveFrameMs; a cycle that comes sooner waits for the next one.
    const qint64 since = mSinceFrame.isValid() ? mSinceFrame.elapsed() : cLiveFrameMs;
    if (since >= cLiveFrameMs)
        drawFrame();
}

void ScopeWindow::drawFrame()
{
    mSinceFrame.start();
    if (!mAcquisition.IsAway())
        ResultST->setText(mLiveLine);
    mPlot->Refresh();
    if (std::exchange(mMarkersChanged, false))
        refreshMarkers();
    if (mSinceStatistics.elapsed() >= cStatisticsPeriodMs) {
        refreshStatistics();
        refreshHealth();
        mSinceStatistics.restart();
    }
}

void ScopeWindow::runStopped()
{
    mPlot->Refresh();
    refreshStatistics();
    refreshMarkers();
    mMarkersChanged = false;
    refreshHealth();
    refreshControls();
}

void ScopeWindow::portAway()
{
    // The gap follows the last row taken: marked on the time axis and by a marker.
    mAwayRow = mRun.RowCount() - 1;
    if (mAwayRow >= 0) {
        mRun.AddGap(mAwayRow);
        mRun.AddMarker(mAwayRow, cAwayNote);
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
        if (markers.at(m).mRow == mAwayRow && markers.at(m).mNote == cAwayNote) {
            mRun.SetMarkerNote(m, cAwayNote + QStringLiteral(" %1 s").arg(awayMicros / 1e6, 0, 'f', 1));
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

void ScopeWindow::setTitle(const QString &title)
{
    mTitle = title;
    setWindowTitle(title);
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

void ScopeWindow::showStatus(const QString &text)
{
    ResultST->setText(text.toHtmlEscaped());
}

void ScopeWindow::refreshControls()
{
    const bool running = mAcquisition.IsRunning();
    AcquisitionPB->setText(mAcquisition.AcquisitionPBCaption());
    AcquisitionPB->setEnabled(running || LinkTurn::Instance().IsFreeFor(&mAcquisition));
    IntervalEF->setEnabled(!running);
    CountEF->setEnabled(!running);
    AddPB->setEnabled(!running);
    RemovePB->setEnabled(!running);
    // The engine's own line when it has something to say: a lost port, for one; and a board that
    // has not answered for a second.
    if (running && mAcquisition.IsAway())
        showStatus(mAwayText);
    else if (running && mAcquisition.IsSilent())
        showStatus(mAcquisition.NoAnswerLine());
    else if (!running && !mAcquisition.mResultST.isEmpty() && !mAcquisition.mResultST.startsWith(u'#'))
        showStatus(mAcquisition.mResultST);
    else if (!mLiveLine.isEmpty())
        ResultST->setText(mLiveLine);
}

void ScopeWindow::refreshChannels()
{
    mFillingTables = true;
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
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            ChannelTW->setItem(c, column, item);
        };
        text(cColumnName, channel.mName);
        text(cColumnTarget, channel.mTarget.mName);
        text(cColumnConversion, channel.HasConversion() ? QStringLiteral("×%1 %2%3 %4")
                                                                .arg(ScopeChannel::NumberText(channel.mScale))
                                                                .arg(channel.mOffset < 0 ? u'-' : u'+')
                                                                .arg(ScopeChannel::NumberText(std::fabs(channel.mOffset)), channel.mUnit)
                                                          : QString());
        text(cColumnRange, channel.mMin || channel.mMax
                               ? (channel.mMin ? ScopeChannel::NumberText(*channel.mMin) : QStringLiteral("自動")) + QStringLiteral(" 〜 ")
                                     + (channel.mMax ? ScopeChannel::NumberText(*channel.mMax) : QStringLiteral("自動"))
                               : QStringLiteral("自動"));
        text(cColumnLimits, channel.HasLimits()
                                ? (channel.mLow ? ScopeChannel::NumberText(*channel.mLow) : QString()) + QStringLiteral(" 〜 ")
                                      + (channel.mHigh ? ScopeChannel::NumberText(*channel.mHigh) : QString())
                                : QString());
    }
    if (current >= 0 && current < mRun.ChannelCount())
        ChannelTW->setCurrentCell(current, 0);
    ChannelTW->resizeColumnsToContents();
    mFillingTables = false;
}

void ScopeWindow::refreshStatistics()
{
    const std::optional<double> a = mPlot->CursorA();
    const std::optional<double> b = mPlot->CursorB();
    const bool between = RangePM->currentIndex() == 1 && a && b;
    StatisticsTW->setRowCount(mRun.ChannelCount());
    for (int c = 0; c < mRun.ChannelCount(); ++c) {
        const ScopeChannel &channel = mRun.Channel(c);
        const ResultStatistics s = between ? mRun.Statistics(c, std::min(*a, *b), std::max(*a, *b)) : mRun.Statistics(c);
        const QStringList texts = {channel.mName,
                                   statisticText(channel, s.mAverage, false, s.AverageText()),
                                   statisticText(channel, s.mStandardDeviation, true, s.StdDivText()),
                                   statisticText(channel, s.mMin < 0 ? NAN : s.mMin, false, s.MinText()),
                                   statisticText(channel, s.mMax < 0 ? NAN : s.mMax, false, s.MaxText()),
                                   s.CountText(),
                                   s.SumText()};
        for (int column = 0; column < texts.size(); ++column)
            StatisticsTW->setItem(c, column, new QTableWidgetItem(texts.at(column)));
        // The sum of converted values: each sample's offset counts once.
        if (channel.HasConversion() && s.mCount > 0)
            StatisticsTW->item(c, 6)->setText(ScopeChannel::ShortText(double(s.mSum) * channel.mScale + double(s.mCount) * channel.mOffset)
                                              + (channel.mUnit.isEmpty() ? QString() : u' ' + channel.mUnit));
    }
}

void ScopeWindow::refreshMarkers()
{
    mFillingTables = true;
    const QList<ScopeMarker> &markers = mRun.Markers();
    MarkerTW->setRowCount(int(markers.size()));
    for (int m = 0; m < markers.size(); ++m) {
        auto *time = new QTableWidgetItem(QString::number(mRun.RowTime(markers.at(m).mRow) / 1e6, 'f', 3));
        time->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        MarkerTW->setItem(m, 0, time);
        MarkerTW->setItem(m, 1, new QTableWidgetItem(markers.at(m).mNote));
    }
    mFillingTables = false;
}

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
    if (!mAcquisition.IsRunning() || IsPaused()) {
        const double at = mPlot->MouseTime().value_or((mPlot->View().Start() + mPlot->View().End()) / 2.0);
        row = mRun.NearestRow(at);
    }
    QString note;
    if (!mNoteDialog(this, note))
        return;
    mRun.AddMarker(row, note);
    refreshMarkers();
    mPlot->update();
}

bool ScopeWindow::OpenFile(const QString &file)
{
    if (mAcquisition.IsRunning()) {
        Module1::Beep();
        return false;
    }
    ScopeRun run;
    const QString problem = ScopeFile::Read(file, mRun.Channels(), run);
    if (!problem.isEmpty()) {
        fail(QStringLiteral("「%1」を開けませんでした。").arg(QDir::toNativeSeparators(file)), problem);
        return false;
    }
    mRun = std::move(run);
    mPlot->SetRun(&mRun);
    mPlot->SetCursors(std::nullopt, std::nullopt);
    SetPaused(false);
    mPlot->FitAll();
    mLiveLine.clear();
    showStatus(QDir::toNativeSeparators(file));
    setTitle(cTitle + QStringLiteral(" - ") + QFileInfo(file).fileName());
    refreshChannels();
    refreshStatistics();
    refreshMarkers();
    return true;
}

bool ScopeWindow::SaveFile(const QString &file)
{
    const QString reason = ScopeFile::Save(mRun, file);
    if (!reason.isEmpty()) {
        Module1::ReportSaveFailure(file, reason);
        return false;
    }
    return true;
}

bool ScopeWindow::LoadProfile(const QString &file)
{
    QList<ScopeChannel> channels;
    const ScopeProfile profile = ScopeProfile::Read(file);
    const QString problem = ScopeChannel::FromProfile(profile, channels);
    if (!problem.isEmpty()) {
        fail(QStringLiteral("プロファイル「%1」を読めませんでした。").arg(QDir::toNativeSeparators(file)), problem);
        return false;
    }
    if (mAcquisition.IsRunning()) {
        Module1::Beep();
        return false;
    }
    SetChannels(channels);
    SetIntervalText(QString::number(profile.mIntervalMs));
    // A profile may ask for a run that rides through a lost port; it never turns that off.
    if (profile.mReconnect)
        RideCB->setChecked(true);
    return true;
}

bool ScopeWindow::SaveProfile(const QString &file)
{
    ScopeProfile profile = ScopeChannel::ToProfile(Channels(), AcquisitionSettings::IntervalFromText(IntervalEF->text()) / 1000.0);
    profile.mReconnect = RideCB->isChecked();
    const QString reason = profile.Write(file);
    if (!reason.isEmpty()) {
        Module1::ReportSaveFailure(file, reason);
        return false;
    }
    return true;
}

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
    ScopeFile::AppendHeading(text, ScopeFile::cClipboard, mRun.Channels(), true, true);
    ScopeFile::AppendRows(text, ScopeFile::cClipboard, mRun, from, to);
    return text;
}

void ScopeWindow::CopyRows()
{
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

QString ScopeWindow::askFile(const QString &title, const QString &filter, const QStringList &extensions, bool save)
{
    QString file = mFileDialog(this, title, filter, save);
    const bool named = std::any_of(extensions.cbegin(), extensions.cend(),
                                   [&file](const QString &e) { return file.endsWith(e, Qt::CaseInsensitive); });
    if (save && !file.isEmpty() && !named)
        file += extensions.first();
    return file;
}

void ScopeWindow::SetFileDialog(FileDialog dialog)
{
    mFileDialog = dialog ? std::move(dialog) : FileDialog(platformFileDialog);
}

void ScopeWindow::SetNoteDialog(NoteDialog dialog)
{
    mNoteDialog = dialog ? std::move(dialog) : NoteDialog(platformNoteDialog);
}

void ScopeWindow::SetChannelDialog(ChannelDialog dialog)
{
    mChannelDialog = dialog ? std::move(dialog) : ChannelDialog(platformChannelDialog);
}

/*
 * Builds and drives the result part of a window: statistics labels, a graph canvas and a data list
 * that share one place, and the controls that choose between them. CalcResult recomputes the
 * figures from the run and refreshes only the view chosen in GraphTypePM, whose index (0 line
 * graph, 1 histogram, 2 list) steers most steps here. Graphs are drawn into mResPic, which the
 * canvas borrows. Export and copy work on a snapshot of the list model, handed to FileWork::Run
 * together with a WorkProgress that can cancel the work. The constructor's three Create calls
 * depend on their order.
 */
#include "ResultViews.h"

#include "ExcelWritterExtension.h"
#include "ExportFormat.h"
#include "FileDialogs.h"
#include "ResultCanvas.h"
#include "ResultGraph.h"
#include "ResultListModel.h"
#include "acquisition/AcquisitionRun.h"
#include "link/Module1.h"
#include "platform/FileWork.h"
#include "platform/FitLabel.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

const QString cNoValue = QStringLiteral("--");

QString PlatformSaveDialog(QWidget *window, const QString &suggestedName, const QStringList &filters,
                           QString *chosenFilter)
{
    return FileDialogs::AskSaveFileName(window, QString(), suggestedName, filters, chosenFilter);
}

// Rows of the selection, in order, each once.
QList<std::pair<int, int>> SelectedRowRanges(const QItemSelection &selection)
{
    QList<std::pair<int, int>> ranges;
    for (const QItemSelectionRange &range : selection)
        ranges.append({range.top(), range.bottom()});
    // Selection ranges may come in any order and lie side by side; once sorted by first row, each
    // needs comparing with the last merged one only.
    std::sort(ranges.begin(), ranges.end());
    QList<std::pair<int, int>> merged;
    for (const auto &range : std::as_const(ranges)) {
        // The + 1 joins neighbours too: (5,7), (0,2), (3,3) become (0,3), (5,7). The max keeps the
        // longer end when one range lies within another.
        if (!merged.isEmpty() && range.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, range.second);
        else
            merged.append(range);
    }
    return merged;
}

}

ResultViews::ResultViews(QWidget *window, const AcquisitionRun &run)
    : QObject(window), mResPic(ResultGraph::NewPicture()), mWindow(window), mRun(run),
      mListModel(new ResultListModel(run, this)), mSaveDialog(PlatformSaveDialog)
{
    CreateStatistics();
    CreateGraphControls();
    // Reads the geometry of the canvas and the bin menu, so CreateGraphControls must have run.
    CreateList();
}

QLabel *ResultViews::AddStatisticText(const char *name, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, mWindow);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(left, top, 50, 20);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

void ResultViews::CreateStatistics()
{
    AddStatisticText("StaticText6", QStringLiteral("平均値:"), 5, 210);
    Res_AverageST = AddStatisticText("Res_AverageST", cNoValue, 60, 210);
    AddStatisticText("StaticText9", QStringLiteral("標準誤差:"), 115, 210);
    Res_StdDivST = AddStatisticText("Res_StdDivST", cNoValue, 170, 210);
    AddStatisticText("StaticText7", QStringLiteral("最小値:"), 5, 230);
    Res_MinST = AddStatisticText("Res_MinST", cNoValue, 60, 230);
    AddStatisticText("StaticText12", QStringLiteral("最大値:"), 115, 230);
    Res_MaxST = AddStatisticText("Res_MaxST", cNoValue, 170, 230);
    AddStatisticText("StaticText5", QStringLiteral("データ数:"), 5, 250);
    Res_CountST = AddStatisticText("Res_CountST", cNoValue, 60, 250);
    AddStatisticText("StaticText10", QStringLiteral("合計値:"), 115, 250);
    Res_SumST = AddStatisticText("Res_SumST", cNoValue, 170, 250);
    AddStatisticText("StaticText15", QStringLiteral("平均間隔:"), 5, 270)->hide();
    Res_IntervalST = AddStatisticText("Res_IntervalST", cNoValue, 60, 270);
    Res_IntervalST->hide();
}

void ResultViews::CreateGraphControls()
{
    ResCV = new ResultCanvas(mWindow);
    ResCV->setObjectName(QStringLiteral("ResCV"));
    ResCV->setGeometry(249, 18, ResultGraph::cWidth, ResultGraph::cHeight);
    // The canvas keeps this address, so mResPic is redrawn in place and must not move.
    ResCV->SetBackdrop(&mResPic);

    GraphTypePM = new QComboBox(mWindow);
    GraphTypePM->setObjectName(QStringLiteral("GraphTypePM"));
    GraphTypePM->setGeometry(249, 296, 144, 20);
    GraphTypePM->addItems({QStringLiteral("折れ線グラフ"), QStringLiteral("ヒストグラム"), QStringLiteral("データ一覧")});
    GraphTypePM->setCurrentIndex(0);

    HistDivPM = new QComboBox(mWindow);
    HistDivPM->setObjectName(QStringLiteral("HistDivPM"));
    HistDivPM->setGeometry(405, 296, 100, 20);
    for (int i = 0; i < ResultGraph::cHistDivCount; ++i)
        HistDivPM->addItem(ResultGraph::HistDivText(i));
    // Index 3 gives 256 >> 3 = 32 bins, each 8 values wide.
    HistDivPM->setCurrentIndex(3);
    HistDivPM->setEnabled(false);

    // Connected after the first indexes are set: GraphTypePM_Change touches the list and the
    // export button, which CreateList has yet to make.
    connect(GraphTypePM, &QComboBox::currentIndexChanged, this, &ResultViews::GraphTypePM_Change);
    connect(HistDivPM, &QComboBox::currentIndexChanged, this, &ResultViews::HistDivPM_Change);
}

void ResultViews::CreateList()
{
    ResLB = new QTableView(mWindow);
    ResLB->setObjectName(QStringLiteral("ResLB"));
    // Shares its place with the canvas; only one of them is visible.
    ResLB->setGeometry(ResCV->geometry());
    ResLB->setModel(mListModel);
    // Shift and Ctrl pick the rows to copy.
    ResLB->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ResLB->setSelectionBehavior(QAbstractItemView::SelectRows);
    ResLB->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResLB->setDragEnabled(false);
    ResLB->setShowGrid(false);
    ResLB->setWordWrap(false);
    ResLB->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ResLB->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Fixed row heights keep a list of a million rows as quick as a short one.
    QHeaderView *rows = ResLB->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(ResLB->fontMetrics().height() + 2);
    QHeaderView *columns = ResLB->horizontalHeader();
    columns->setSectionsMovable(false);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setStretchLastSection(true);
    ResLB->setColumnWidth(ResultListModel::cColumnNumber, 30);
    ResLB->setColumnWidth(ResultListModel::cColumnDec, 70);
    ResLB->setColumnWidth(ResultListModel::cColumnHex, 50);
    ResLB->hide();
    // The list copies its rows itself, also when the key would otherwise go to a menu item.
    ResLB->installEventFilter(this);

    ResLBCopy = new QAction(QStringLiteral("コピー"), ResLB);
    ResLBCopy->setObjectName(QStringLiteral("ResLBCopy"));
    // Shown in the menu only: the key itself is taken by the list (see eventFilter).
    ResLBCopy->setShortcut(QKeySequence::Copy);
    // Limits the key to the list's own focus, so it does not compete with a copy action elsewhere
    // while another widget has the focus.
    ResLBCopy->setShortcutContext(Qt::WidgetShortcut);
    ResLBCopy->setShortcutVisibleInContextMenu(true);
    ResLBCopy->setEnabled(false);
    ResLB->addAction(ResLBCopy);
    ResLB->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(ResLBCopy, &QAction::triggered, this, &ResultViews::CopyRows);
    // The signal also fires when the view changes; the menu item depends on the rows alone, while
    // CanCopyRows asks for the list view too.
    connect(this, &ResultViews::copyableChanged, ResLBCopy, [this] { ResLBCopy->setEnabled(mListModel->rowCount() > 0); });
    // Growth and resets can both change whether there is anything to copy, so both are passed on.
    connect(mListModel, &QAbstractItemModel::rowsInserted, this, &ResultViews::copyableChanged);
    connect(mListModel, &QAbstractItemModel::modelReset, this, &ResultViews::copyableChanged);

    ResExcelPB = new QPushButton(QStringLiteral("Excelで出力"), mWindow);
    ResExcelPB->setObjectName(QStringLiteral("ResExcelPB"));
    // Covers the bin menu, which the data list view disables.
    ResExcelPB->setGeometry(HistDivPM->geometry());
    ResExcelPB->hide();
    connect(ResExcelPB, &QPushButton::clicked, this, &ResultViews::ResExcelPB_Action);
}

void ResultViews::CalcResult()
{
    // Computed over the whole run, whereas ResultListModel::Statistics stops at the rows shown.
    mStatistics = ResultStatistics::Compute(mRun.mData);
    // Whole numbers, however long: a large sum gets a smaller font, never fewer digits.
    FitLabel::SetText(*Res_AverageST, mStatistics.AverageText());
    FitLabel::SetText(*Res_SumST, mStatistics.SumText());
    FitLabel::SetText(*Res_MinST, mStatistics.MinText());
    FitLabel::SetText(*Res_MaxST, mStatistics.MaxText());
    FitLabel::SetText(*Res_CountST, mStatistics.CountText());
    FitLabel::SetText(*Res_IntervalST, mStatistics.IntervalText(mRun.mAcqireSpeed));
    FitLabel::SetText(*Res_StdDivST, mStatistics.StdDivText());

    // Only the chosen view is brought up to date; GraphTypePM_Change makes another when it is
    // picked.
    switch (GraphTypeIndex()) {
    case 0:
    case 1:
        MakeResultGraph();
        break;
    case 2:
        MakeResultListBox();
        break;
    default:
        break;
    }
}

void ResultViews::ClearResult()
{
    for (QLabel *label : {Res_AverageST, Res_SumST, Res_MinST, Res_MaxST, Res_CountST, Res_IntervalST, Res_StdDivST})
        FitLabel::SetText(*label, cNoValue);
}

void ResultViews::MakeResultGraph()
{
    switch (GraphTypeIndex()) {
    case 0:
        ResultGraph::DrawLineGraph(mResPic, mRun.mData, mRun.mRunMaxValue);
        break;
    case 1:
        // mHistMax keeps the sample count that fills the full height, three quarters of the run:
        // 4000 samples give 3000.
        mHistMax = ResultGraph::DrawHistogram(mResPic, mRun.mData, HistDivPM->currentIndex());
        break;
    // The list is filled by its own model; the picture stays as it was.
    default:
        return;
    }
    // The same address again, but setting it is what asks the canvas to repaint the changed
    // pixels.
    ResCV->SetBackdrop(&mResPic);
}

void ResultViews::MakeResultListBox()
{
    mListModel->Rebuild();
}

void ResultViews::AddResList(qint64 index)
{
    mListModel->AddResList(index);
}

void ResultViews::SelectLastRow()
{
    const int rows = mListModel->rowCount();
    if (rows == 0)
        return;
    ResLB->selectRow(rows - 1);
    ResLB->scrollToBottom();
}

void ResultViews::RunStarted()
{
    // Rows of the previous run would otherwise stand above the new run's and go into its export.
    mListModel->Clear();
    // A picture that follows the run starts empty, so that a board that never answers does not
    // leave the previous run's picture standing; one drawn only at the stop stays until then.
    if (mRun.mShowAD && GraphTypeIndex() != 2)
        MakeResultGraph();
}

int ResultViews::GraphTypeIndex() const
{
    return GraphTypePM->currentIndex();
}

void ResultViews::GraphTypePM_Change()
{
    const int index = GraphTypeIndex();
    const bool list = index == 2;
    HistDivPM->setEnabled(index == 1);
    ResCV->setVisible(!list);
    ResLB->setVisible(list);
    ResExcelPB->setVisible(list);
    if (list)
        ResExcelPB->raise();
    // A picture of another type may stand in mResPic, and the list may lag behind the run, so the
    // chosen view is made afresh.
    if (index == 0 || index == 1)
        MakeResultGraph();
    else if (list)
        MakeResultListBox();
    // CanCopyRows depends on the chosen view, so listeners must ask again even when no row
    // changed.
    Q_EMIT copyableChanged();
}

void ResultViews::HistDivPM_Change()
{
    // With the list chosen this changes nothing, as MakeResultGraph returns at once.
    MakeResultGraph();
}

void ResultViews::ResExcelPB_Action()
{
    // Passed on to SuggestedName below; it rises even when the dialog is then cancelled.
    ++gCountGetPort;
    const QStringList filters = ExportFormat::DialogFilters();
    // Starts as a valid filter, so the type can still be told when the dialog sets none.
    QString chosenFilter = filters.first();
    const QString answer = mSaveDialog(mWindow, ExcelWritterExtension::SuggestedName(mRun.mTargetName, gCountGetPort),
                                       filters, &chosenFilter);
    if (answer.isEmpty())
        return;
    // A name typed with a known extension says which writer; any other name gets the chosen
    // type's extension, so that a spreadsheet program never finds one kind of content under
    // another kind's name.
    const ExportFormat::Type type = ExportFormat::FromAnswer(answer, chosenFilter);
    const QString file = ExportFormat::WithExtension(answer, type);
    // True only when an extension was added or changed: the name typed may have been free while
    // the completed one is taken.
    if (file != answer && QFileInfo::exists(file)) {
        // The dialog asked about the name as typed; this one it has not seen.
        const int choice = Module1::MsgDlg(
            1, QStringLiteral("置き換える"), QStringLiteral("キャンセル"), QString(),
            QStringLiteral("「%1」は既にあります。置き換えますか？").arg(QDir::toNativeSeparators(file)), QString(),
            QString());
        if (choice != 1)
            return;
    }
    // The writer reads its own copy of the rows while the run, if one is going on, adds more.
    const std::unique_ptr<ResultListModel> rows = mListModel->Snapshot();
    // Read before the work starts, so the writer needs neither the widget nor the run's own
    // string.
    const bool withHeading = !ResLB->horizontalHeader()->isHidden();
    const QString targetName = mRun.mTargetName;
    WorkProgress progress;
    // Run hands back what the lambda returns: the reason for a failure, empty on success.
    const QString reason = FileWork::Run(
        mWindow, QStringLiteral("「%1」に書き出しています...").arg(QFileInfo(file).fileName()), progress,
        [&] { return ExportFormat::Save(type, *rows, file, targetName, withHeading, &progress); });
    if (!reason.isEmpty()) {
        // Cancelled: nothing was written, and the person knows why.
        if (!progress.IsCancelled())
            Module1::ReportSaveFailure(file, reason);
        return;
    }
    // Where it went, as the dialog's name alone may not say (an extension added, a folder).
    Module1::MsgDlg(0, QStringLiteral("OK"), QString(), QString(), QStringLiteral("書き出しました。"),
                    QStringLiteral("%1 件を「%2」に書き出しました。").arg(rows->rowCount()).arg(QDir::toNativeSeparators(file)),
                    QString());
    // Sent for a finished export only; cancelling and failure have returned above.
    Q_EMIT exported(file);
}

bool ResultViews::CanCopyRows() const
{
    return GraphTypeIndex() == 2 && mListModel->rowCount() > 0;
}

QList<std::pair<int, int>> ResultViews::RowsToCopy() const
{
    QList<std::pair<int, int>> ranges = SelectedRowRanges(ResLB->selectionModel()->selection());
    const int rows = mListModel->rowCount();
    // Nothing selected stands for every row, so the result is empty only for an empty list.
    if (ranges.isEmpty() && rows > 0)
        ranges.append({0, rows - 1});
    return ranges;
}

QByteArray ResultViews::RowsText() const
{
    // Reads the live model directly, without a snapshot; with no progress given it cannot be
    // cancelled.
    return RowsText(*mListModel, RowsToCopy(), nullptr);
}

QByteArray ResultViews::RowsText(const ResultListModel &list, const QList<std::pair<int, int>> &ranges,
                                 WorkProgress *progress)
{
    // Both ends of a range belong to it: 3 to 5 is three rows.
    qint64 count = 0;
    for (const auto &range : ranges)
        count += range.second - range.first + 1;

    QByteArray text;
    // About what a row takes, so that a million rows are not copied again and again as they grow.
    text.reserve(qsizetype(std::min<qint64>(count * 24 + 64, std::numeric_limits<int>::max())));
    ResultListModel::AppendHeadingLine(text, ResultListModel::cClipboard);
    qint64 done = 0;
    for (const auto &range : ranges) {
        for (int r = range.first; r <= range.second; ++r, ++done) {
            // Step is asked before the first row and then every 65536 rows, which keeps its cost
            // away from single rows; a false answer ends the work with an empty text.
            if (progress && (done & 0xFFFF) == 0 && !progress->Step(done, count))
                return {};
            list.AppendRow(r, text, ResultListModel::cClipboard);
        }
    }
    return text;
}

void ResultViews::CopyRows()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // Ranges and snapshot are taken one right after the other, so that the row numbers fit the
    // copied rows.
    const QList<std::pair<int, int>> ranges = RowsToCopy();
    const std::unique_ptr<ResultListModel> rows = mListModel->Snapshot();
    WorkProgress progress;
    // Headings, digits and separators are all ASCII, so fromLatin1 keeps them unchanged.
    const QString text = FileWork::Run(mWindow, QStringLiteral("コピーしています..."), progress,
                                       [&] { return QString::fromLatin1(RowsText(*rows, ranges, &progress)); });
    // A cancelled copy comes back empty; setting it would wipe what the clipboard held.
    if (!progress.IsCancelled())
        clipboard->setText(text);
}

// Takes the copy key in two steps: accepting ShortcutOverride makes Qt deliver the key as a
// KeyPress instead of firing a shortcut, and that KeyPress then does the copy. Returning true
// keeps both events from the table view, whose own handling copies just the current cell.
bool ResultViews::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ResLB && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy)) {
            key->accept();
            if (event->type() == QEvent::KeyPress)
                CopyRows();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ResultViews::SetSaveDialog(SaveDialog dialog)
{
    // An empty function restores the platform's dialog, so mSaveDialog can be called without a
    // check.
    mSaveDialog = dialog ? std::move(dialog) : SaveDialog(PlatformSaveDialog);
}

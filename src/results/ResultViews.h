#pragma once

#include "ResultStatistics.h"

#include <QImage>
#include <QObject>

#include <functional>

class AcquisitionRun;
class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class QWidget;
class ResultCanvas;
class ResultListModel;
class WorkProgress;

// The result side of the acquisition window: statistics labels, line graph and histogram canvas,
// data list and export button, placed on the window at their fixed places. The window forwards
// its result operations here.
class ResultViews : public QObject
{
    Q_OBJECT

public:
    // Asks where to export, offering the suggested file name and the file types (filters, the
    // first one chosen); sets chosenFilter to the type chosen. An empty answer means cancelled.
    using SaveDialog = std::function<QString(QWidget *window, const QString &suggestedName,
                                             const QStringList &filters, QString *chosenFilter)>;

    ResultViews(QWidget *window, const AcquisitionRun &run);

    // Statistics at a stop, then the selected view.
    void CalcResult();
    // All seven statistics labels read "--" (a run has started).
    void ClearResult();
    void MakeResultGraph();
    void MakeResultListBox();
    // Appends sample index of the run as a list row.
    void AddResList(qint64 index);
    // Selects the newest list row.
    void SelectLastRow();
    // A run has started: the list starts empty, and so does a picture that follows the run.
    void RunStarted();
    // 0 line graph, 1 histogram, 2 data list.
    int GraphTypeIndex() const;

    void GraphTypePM_Change();
    void HistDivPM_Change();
    void ResExcelPB_Action();

    // The data list is shown and has rows to copy.
    bool CanCopyRows() const;
    // The selected rows, or all rows when none is selected, as tab-separated text with the
    // heading line: what a spreadsheet pastes into columns.
    QByteArray RowsText() const;
    // The rows of ranges (first, last) of list as RowsText makes them; empty when progress is
    // cancelled.
    static QByteArray RowsText(const ResultListModel &list, const QList<std::pair<int, int>> &ranges,
                               WorkProgress *progress);
    // RowsText to the clipboard, made off the window's thread.
    void CopyRows();

    // Replaces the save-file dialog of the export (the default is the platform's dialog).
    void SetSaveDialog(SaveDialog dialog);
    const ResultListModel &ListModel() const { return *mListModel; }

    // The canvas's backdrop, redrawn in place by every graph update.
    QImage mResPic;
    // Vertical full scale of the last histogram; 0 while no histogram of samples was drawn.
    qint32 mHistMax = 0;
    // The statistics of the last stop (mAverage, mStandardDeviation among them).
    ResultStatistics mStatistics;

Q_SIGNALS:
    // Whether there is something to copy may have changed (rows, the view shown).
    void copyableChanged();
    // The list was written to file.
    void exported(const QString &file);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The selected rows as ranges (first, last), or all rows when none is selected.
    QList<std::pair<int, int>> RowsToCopy() const;
    void CreateStatistics();
    void CreateGraphControls();
    void CreateList();
    QLabel *AddStatisticText(const char *name, const QString &text, int left, int top);

    QWidget *mWindow;
    const AcquisitionRun &mRun;
    ResultListModel *mListModel = nullptr;
    SaveDialog mSaveDialog;

    QLabel *Res_AverageST = nullptr;
    QLabel *Res_StdDivST = nullptr;
    QLabel *Res_MinST = nullptr;
    QLabel *Res_MaxST = nullptr;
    QLabel *Res_CountST = nullptr;
    QLabel *Res_SumST = nullptr;
    QLabel *Res_IntervalST = nullptr;
    ResultCanvas *ResCV = nullptr;
    QComboBox *GraphTypePM = nullptr;
    QComboBox *HistDivPM = nullptr;
    QTableView *ResLB = nullptr;
    QAction *ResLBCopy = nullptr;
    QPushButton *ResExcelPB = nullptr;
};

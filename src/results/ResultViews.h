#pragma once

#include <QObject>

class AcquisitionEngine;
class QWidget;

// The result side of the acquisition window: statistics labels, line graph and histogram canvas,
// data list and export button, placed on the window at their fixed places. The window forwards
// its result operations here.
class ResultViews : public QObject
{
    Q_OBJECT

public:
    ResultViews(QWidget *window, const AcquisitionEngine &engine);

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
    // A run has started: the list starts empty.
    void RunStarted();
    // 0 line graph, 1 histogram, 2 data list.
    int GraphTypeIndex() const;

private:
    QWidget *mWindow;
    const AcquisitionEngine &mEngine;
};

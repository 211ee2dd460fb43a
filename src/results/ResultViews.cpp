#include "ResultViews.h"

#include <QWidget>

ResultViews::ResultViews(QWidget *window, const AcquisitionEngine &engine) : QObject(window), mWindow(window), mEngine(engine)
{
}

void ResultViews::CalcResult() {}
void ResultViews::ClearResult() {}
void ResultViews::MakeResultGraph() {}
void ResultViews::MakeResultListBox() {}
void ResultViews::AddResList(qint64) {}
void ResultViews::SelectLastRow() {}
void ResultViews::RunStarted() {}
int ResultViews::GraphTypeIndex() const { return 0; }

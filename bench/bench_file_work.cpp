// Prints how long the window's event loop stands still while it works on a file of a million rows:
// export as a workbook (the goal: at most 50 ms), as text, opening the workbook again and copying
// every row, each through the window's own command, with a timer ticking every millisecond on the
// window's thread. For comparison, how long the same work takes when done on the window's thread.
// Run in a Release build with QT_QPA_PLATFORM=offscreen where there is no display.

#include "ResultsBench.h"
#include "acquisition/ADINControlWindow.h"
#include "app/FileCommands.h"
#include "app/MainFrame.h"
#include "app/MenuBar1.h"
#include "results/ExportFormat.h"
#include "results/ResultListModel.h"
#include "results/ResultViews.h"
#include "results/SavedRun.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

constexpr qint64 cRows = 1'000'000;

struct Stall
{
    double mTotalMs = 0.0;
    double mLongestMs = 0.0;
};

// Runs action from the event loop and measures the longest time between two ticks of a 1 ms timer
// from just before it until just after it.
Stall Measure(const std::function<void()> &action)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    bool watching = false;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (watching)
            longest = std::max(longest, now - last);
        last = now;
    });
    Stall stall;
    QTimer::singleShot(50, [&] {
        watching = true;
        QElapsedTimer work;
        work.start();
        action();
        stall.mTotalMs = double(work.nsecsElapsed()) / 1e6;
        QTimer::singleShot(50, [&] {
            watching = false;
            QCoreApplication::quit();
        });
    });
    clock.start();
    tick.start();
    QCoreApplication::exec();
    stall.mLongestMs = double(longest) / 1e6;
    return stall;
}


}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;

    // The window as the program puts it together, with a run of a million samples.
    auto *window = new ADINControlWindow;
    auto *menuBar = new MenuBar1;
    MainFrame frame(window, menuBar);
    FileCommands files(*window, *menuBar);
    frame.show();
    AcquisitionRun &engine = window->run();
    Fill(engine, cRows);
    engine.mTargetName = QStringLiteral("AD 0");
    ResultViews &views = window->resultViews();
    window->findChild<QComboBox *>(QStringLiteral("GraphTypePM"))->setCurrentIndex(2);

    const auto exportAs = [&](int type, const QString &name) {
        views.SetSaveDialog([&, type, name](QWidget *, const QString &, const QStringList &filters, QString *chosen) {
            *chosen = filters.at(type);
            return dir.filePath(name);
        });
        views.ResExcelPB_Action();
    };

    out << cRows << " rows          took(ms)  longest stall(ms)  on the window's thread(ms)\n";
    const auto row = [&out](const char *name, const Stall &stall, double direct) {
        out << qSetFieldWidth(20) << Qt::left << name << Qt::right << qSetRealNumberPrecision(1) << Qt::fixed
            << qSetFieldWidth(10) << stall.mTotalMs << qSetFieldWidth(19) << stall.mLongestMs << qSetFieldWidth(28)
            << direct << qSetFieldWidth(0) << "\n";
        out.flush();
    };

    const ResultListModel &list = views.ListModel();
    for (int repeat = 0; repeat < 3; ++repeat) {
        const Stall workbook = Measure([&] { exportAs(1, QStringLiteral("run.xlsx")); });
        const double workbookDirect = BestMs(1, [&] {
            ExportFormat::Save(ExportFormat::cWorkbook, list, dir.filePath(QStringLiteral("direct.xlsx")), engine.mTargetName);
        });
        row("export .xlsx", workbook, workbookDirect);

        const Stall text = Measure([&] { exportAs(0, QStringLiteral("run.xls")); });
        const double textDirect = BestMs(1, [&] {
            ExportFormat::Save(ExportFormat::cTabText, list, dir.filePath(QStringLiteral("direct.xls")), engine.mTargetName);
        });
        row("export .xls", text, textDirect);

        const Stall copy = Measure([&] { views.CopyRows(); });
        const double copyDirect = BestMs(1, [&] { QGuiApplication::clipboard()->setText(QString::fromLatin1(views.RowsText())); });
        row("copy every row", copy, copyDirect);

        const Stall open = Measure([&] { files.OpenRun(dir.filePath(QStringLiteral("run.xlsx"))); });
        const double openDirect = BestMs(1, [&] { SavedRun::Read(dir.filePath(QStringLiteral("run.xlsx"))); });
        row("open .xlsx", open, openDirect);
        if (engine.mData.UBound() != cRows)
            out << "  (the opened run has " << engine.mData.UBound() << " rows)\n";
    }
    return 0;
}

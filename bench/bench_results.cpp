// Prints how long the result views take for long runs: line graph and histogram redraw, list
// rebuild (model and view), export, and the memory a sample costs; then, for a million samples,
// each export writer (time and file size), opening each file again, and copying every row. Run
// with QT_QPA_PLATFORM=offscreen where there is no display.

#include "ResultsBench.h"
#include "acquisition/AcquisitionRun.h"
#include "platform/MicroClock.h"
#include "results/ExcelWritterExtension.h"
#include "results/ExportFormat.h"
#include "results/SavedRun.h"
#include "results/ResultGraph.h"
#include "results/ResultListModel.h"
#include "results/ResultViews.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>

namespace {

// Adds the blocks malloc took from its arenas (uordblks) to those it mapped separately (hblkhd).
// glibc maps large requests on their own, so the arrays of a long run could be missing from the
// first figure alone.
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}

// Works in two stages: a table with a new run for each size, then one filled run shared by the
// file and copy timings. The event loop is never started, so whatever is to be timed has to happen
// inside the timed call itself.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;

    out << "samples    line(ms)  plain(ms)  hist(ms)  model(ms)  view(ms)  export(ms)  file(MB)  bytes/sample\n";
    for (qint64 n : {10'000LL, 100'000LL, 1'000'000LL}) {
        AcquisitionRun engine(Platform::microClock());

        // Read after the run is constructed and before the picture, model and views exist, so the
        // difference is only what Fill leaves allocated, spare capacity included.
        const size_t before = HeapInUse();
        Fill(engine, n);
        const double perSample = double(HeapInUse() - before) / double(n);

        QImage picture = ResultGraph::NewPicture();
        // The million-sample pass repeats 3 times, the 10,000 and 100,000 passes 10 times, which
        // keeps the whole run short.
        const int repeats = n >= 1'000'000 ? 3 : 10;
        const double line = BestMs(repeats, [&] { ResultGraph::DrawLineGraph(picture, engine.mData, 255); });
        // Drawn once whatever the size, so this column rests on a single timing, unlike the line
        // and histogram beside it.
        const double plain = BestMs(1, [&] { ResultGraph::DrawLineGraphPlain(picture, engine.mData, 255); });
        const double hist = BestMs(repeats, [&] { ResultGraph::DrawHistogram(picture, engine.mData, 3); });

        ResultListModel model(engine);
        const double rebuild = BestMs(repeats, [&] { model.Rebuild(); });

        // The whole list view as the window shows it: rebuild, select and show the newest row.
        QWidget window;
        window.resize(525, 329);
        ResultViews views(&window, engine);
        window.show();
        // The object names here and below must match those of the widgets under the window:
        // findChild gives null for an unknown name, and the result is used at once.
        window.findChild<QComboBox *>(QStringLiteral("GraphTypePM"))->setCurrentIndex(2);
        auto *list = window.findChild<QTableView *>(QStringLiteral("ResLB"));
        const double view = BestMs(repeats, [&] {
            views.MakeResultListBox();
            views.SelectLastRow();
            // Painting is otherwise queued for the event loop; grab renders the table immediately,
            // which brings it into the measured time.
            list->grab();
        });

        const QString file = dir.filePath(QStringLiteral("bench.xls"));
        const double exported = BestMs(1, [&] { ExcelWritterExtension::saveAsExcelFile(model, file); });
        const double megabytes = double(QFileInfo(file).size()) / (1024.0 * 1024.0);

        // A field width stays in force until changed, so each value sets its own, and the last
        // goes back to 0 to keep the newline from being padded.
        out << qSetFieldWidth(9) << Qt::left << n << Qt::right << qSetRealNumberPrecision(2) << Qt::fixed
            << qSetFieldWidth(9) << line << qSetFieldWidth(11) << plain << qSetFieldWidth(10) << hist
            << qSetFieldWidth(11) << rebuild << qSetFieldWidth(10) << view << qSetFieldWidth(12) << exported
            << qSetFieldWidth(10) << megabytes << qSetFieldWidth(14) << perSample << qSetFieldWidth(0) << "\n";
        // Shows the finished row before the next pass, which has ten times the samples.
        out.flush();
    }

    // The files of a million samples, and the copy of a million rows.
    constexpr qint64 cFileSamples = 1'000'000;
    AcquisitionRun engine(Platform::microClock());
    Fill(engine, cFileSamples);
    ResultListModel model(engine);
    // Rebuilt outside any timing, so the write figures hold the writers' work alone.
    model.Rebuild();
    out << "\n" << cFileSamples << " samples    write(ms)  size(MB)  open(ms)\n";
    const struct
    {
        ExportFormat::Type mType;
        const char *mName;
    } kinds[] = {{ExportFormat::cTabText, "text .xls"},
                 {ExportFormat::cWorkbook, "workbook .xlsx"},
                 {ExportFormat::cCommaSeparated, "CSV .csv"}};
    for (const auto &kind : kinds) {
        const QString file = dir.filePath(QStringLiteral("bench") + ExportFormat::Extension(kind.mType));
        QString problem;
        // Each repeat overwrites the same file and the message; the last one's are kept.
        const double written = BestMs(3, [&] { problem = ExportFormat::Save(kind.mType, model, file, QStringLiteral("AD 0")); });
        const double megabytes = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
        qint64 read = 0;
        const double opened = BestMs(3, [&] { read = SavedRun::Read(file).mData.UBound(); });
        // A failure is only noted: the row is still printed and the next format tried. UBound must
        // come back as exactly 1,000,000.
        if (!problem.isEmpty() || read != cFileSamples)
            out << "  (failed: " << problem << ", read " << read << ")\n";
        out << qSetFieldWidth(20) << Qt::left << kind.mName << Qt::right << qSetRealNumberPrecision(1) << Qt::fixed
            << qSetFieldWidth(10) << written << qSetFieldWidth(10) << megabytes << qSetFieldWidth(10) << opened
            << qSetFieldWidth(0) << "\n";
        out.flush();
    }

    // Copy with no row selected: every row, as text and then onto the clipboard.
    QWidget window;
    window.resize(525, 329);
    ResultViews views(&window, engine);
    window.show();
    window.findChild<QComboBox *>(QStringLiteral("GraphTypePM"))->setCurrentIndex(2);
    qsizetype copied = 0;
    // SelectLastRow is not called on these views, unlike in the loop above, since a selection
    // would change what is copied.
    const double text = BestMs(3, [&] { copied = views.RowsText().size(); });
    const double clipboard = BestMs(3, [&] { views.CopyRows(); });
    out << "copy of " << cFileSamples << " rows: text " << qSetRealNumberPrecision(1) << text << " ms ("
        << double(copied) / (1024.0 * 1024.0) << " MB), to the clipboard " << clipboard << " ms\n";
    return 0;
}

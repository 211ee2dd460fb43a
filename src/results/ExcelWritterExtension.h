#pragma once

#include <QString>
#include <QtGlobal>

#include <QList>
#include <QPair>
#include <QStringList>

#include <array>
#include <functional>

class QAbstractItemModel;
class ResultListModel;
class ResultStatistics;
class WorkProgress;

// The export writers of the data list. Each replaces the file only when everything has been
// written, so a failed export leaves an existing file as it was; an empty file name does
// nothing. Each returns an empty text on success, otherwise the reason in the program's language.
// A progress, when given, is told of the rows written and stops the writer when cancelled: the
// file is then left as it was.
namespace ExcelWritterExtension {

// The largest number of rows a workbook sheet holds below its heading row.
constexpr qint64 cWorkbookMaxRows = 1048575;

// One column of a "統計" sheet: its heading and the six figures as the window shows them (average,
// standard error, minimum, maximum, count, sum); NaN where a figure does not exist, written "--".
struct StatisticsColumn
{
    QString mName;
    std::array<double, 6> mValues{};

    // The raw figures of a run, under name.
    static StatisticsColumn Of(const QString &name, const ResultStatistics &statistics);
};

// Tab-separated text: the heading line (when withHeading) and every row of the model, every
// field followed by a TAB, every line ended by CR alone, nothing quoted.
QString saveAsExcelFile(const QAbstractItemModel &model, const QString &file, bool withHeading = true,
                        WorkProgress *progress = nullptr);

// RFC 4180 comma-separated values, UTF-8 without a byte-order mark, CR LF line ends; the seconds
// with a leading zero ("0.012").
QString saveAsCsvFile(const ResultListModel &list, const QString &file, bool withHeading = true,
                      WorkProgress *progress = nullptr);

// An Office Open XML workbook. Its first sheet, named after the run's target, holds the heading
// row and the rows with "#" and "Dec" as numbers, "Hex" as text and "Time (s)" as a number shown
// with three decimals; the second sheet, "統計", holds the statistics of those rows as numbers.
QString saveAsXlsxFile(const ResultListModel &list, const QString &file, const QString &targetName,
                       WorkProgress *progress = nullptr);

// A workbook from comma-separated rows as the recorder writes them while it runs (a heading line,
// then rows, no quoted fields): the first sheet, sheetName, holds them with "Hex" columns as text,
// "Time (s)" columns as numbers shown with three decimals, every other field as a number and empty
// fields left empty; the "統計" sheet holds the statistics columns (one column's figures alone
// beside their captions). A last line cut
// off before its end (a writer killed in the middle of a row) is left out, and notice says so.
QString saveCsvAsXlsxFile(const QString &csvFile, const QString &file, const QString &sheetName,
                          const QList<StatisticsColumn> &statistics, QString *notice = nullptr);

// One cell of a table written as a workbook: nothing, a number, a text or seconds (a number shown
// with three decimals).
struct WorkbookCell
{
    enum Kind { cEmpty, cNumber, cText, cSeconds };
    Kind mKind = cEmpty;
    double mNumber = 0.0;
    QString mText;
};

// A workbook of a table: the first sheet, sheetName, holds the headings and rows rows whose cells
// cells fills (one per heading); the "統計" sheet the statistics columns.
QString saveTableAsXlsxFile(const QString &file, const QString &sheetName, const QStringList &headings, qint64 rows,
                            const std::function<void(qint64 row, QList<WorkbookCell> &cells)> &cells,
                            const QList<StatisticsColumn> &statistics);

// The name a workbook sheet gets for the target: characters a sheet name cannot hold are
// replaced and it is cut to the longest sheet name; no name, or the statistics sheet's, gives
// "データ一覧".
QString SheetName(const QString &targetName);

// The name offered for the count-th export of the target's samples: "AD 0 001.xls".
QString SuggestedName(const QString &targetName, qint32 count);

}

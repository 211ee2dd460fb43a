#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

class WorkProgress;

// The first sheet of a workbook, row by row, as the texts of its cells: shared strings resolved,
// numbers as written. Nothing of it is kept beyond the row being visited and the shared strings;
// no size the file states is trusted, what is inflated is counted against what a sheet can need.
class WorkbookSheetReader
{
public:
    enum Result {
        cRead,
        cDamaged,          // no workbook, a part of it missing or damaged, or inflating past what
                           // such a sheet can need (problem says which)
        cStopped,          // the visitor said stop
        cTooManyColumns,   // a cell beyond maxColumns
        cRowGap,           // a row number skipped
        cTruncated,        // the sheet ends in the middle
        cCancelled,        // the person gave up waiting (progress)
        cTooManyRows,      // more rows than a sheet holds
    };
    // Shared strings kept whole: a file whose cells hold names and notes.
    static constexpr qsizetype cWholeStrings = 32767 * 4;
    // Row numbers count from 1; cells[0 .. count) are the row's cells, empty where a cell is.
    using Visit = std::function<bool(qint64 row, const QByteArrayView *cells, qsizetype count)>;

    // Reads file's first sheet; sheetName gets its name, row the number of the row reached.
    // progress, when given, hears how far the sheet has been read and can stop it. problem, when
    // given, gets the reason in the person's words for cDamaged and cTooManyRows. Shared
    // strings are kept up to keptStringBytes each, a longer one cut and marked "…".
    static Result Read(const QString &file, qsizetype maxColumns, QString &sheetName, const Visit &visit, qint64 &row,
                       WorkProgress *progress = nullptr, QString *problem = nullptr,
                       qsizetype keptStringBytes = cWholeStrings);
};

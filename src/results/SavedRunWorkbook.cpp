// Reading a run back from a workbook: the first sheet holds the list; its name is the target's.

#include "SavedRun.h"

#include "WorkbookSheetReader.h"
#include "platform/WorkProgress.h"

#include <algorithm>

namespace {

constexpr qsizetype cMaxColumns = 6;
// Shared strings are kept up to this length: longer than any field of a run, enough to show one.
constexpr qsizetype cKeptStringBytes = 24;

}

SavedRun SavedRun::ReadWorkbook(const QString &file, WorkProgress *progress)
{
    SavedRun run;
    QString sheetName;
    QString problem;
    qint64 row = 0;
    const WorkbookSheetReader::Result result = WorkbookSheetReader::Read(
        file, cMaxColumns, sheetName,
        [&run](qint64 r, const QByteArrayView *fields, qsizetype columns) {
            return r == 1 ? run.CheckHeading(fields, columns) : run.AppendRow(r, fields, columns, true);
        },
        row, progress, &problem, cKeptStringBytes);
    switch (result) {
    case WorkbookSheetReader::cDamaged:
        run.Refuse(problem);
        return run;
    case WorkbookSheetReader::cStopped:
        return run;
    case WorkbookSheetReader::cCancelled:
        run.Refuse(WorkProgress::CancelledText());
        return run;
    case WorkbookSheetReader::cTooManyRows:
        run.Fail(row, problem);
        return run;
    case WorkbookSheetReader::cTooManyColumns:
        run.Fail(row, QStringLiteral("列の数が 4 ではありません。"));
        return run;
    case WorkbookSheetReader::cRowGap:
        run.Fail(row, row == 1 ? QStringLiteral("見出しがありません。") : QStringLiteral("空の行です。"));
        return run;
    case WorkbookSheetReader::cTruncated:
        run.Fail(std::max<qint64>(row, 1), QStringLiteral("シートが途中で切れています。"));
        return run;
    case WorkbookSheetReader::cRead:
        break;
    }
    if (row == 0) {
        run.Fail(1, QStringLiteral("見出しがありません。"));
        return run;
    }
    run.Finish(sheetName);
    return run;
}

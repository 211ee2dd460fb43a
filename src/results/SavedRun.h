#pragma once

#include "ExcelWritterExtension.h"
#include "acquisition/ADINDataClass.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

class QFile;
class WorkProgress;

// A run read back from a file the program exported: the tab-separated text, the comma-separated
// values or the workbook. Anything else is refused with the line that could not be read, so a
// file of another program never passes for a run. A reader holds no more than a sheet can need:
// text is read as a stream, and a file beyond what a spreadsheet sheet holds is refused.
class SavedRun
{
public:
    // The rows a spreadsheet sheet holds, the heading's among them.
    static constexpr qint64 cMaxLines = ExcelWritterExtension::cWorkbookMaxRows + 1;
    // Far longer than any line of ours; a longer one is no row (a binary file, /dev/zero).
    static constexpr qsizetype cMaxLineBytes = 4096;

    // Reads file, whatever its name, by what it holds. progress, when given, follows the reading
    // and can stop it: the run is then refused with WorkProgress::CancelledText().
    static SavedRun Read(const QString &file, WorkProgress *progress = nullptr);
    // The target an export's file name names: "AD 0 001.xls" gives "AD 0".
    static QString TargetFromFileName(const QString &file);

    bool IsValid() const { return mError.isEmpty(); }

    // Samples 1..n; times in µs since the start of the run.
    ADINDataArray mData;
    QString mTargetName;
    // Full scale of the target: 1 for a one-bit input whose values are all 0 or 1, else 255.
    qint32 mMaxValue = 255;
    // Why the file could not be read, for the person; empty when it was read.
    QString mError;
    // What the person should know of a run that was read (its last line was cut off, as by a
    // recording killed in the middle of a write, and was left out); empty when nothing.
    QString mNotice;

private:
    static SavedRun ReadText(const QString &file, QFile &in, WorkProgress *progress);
    static SavedRun ReadWorkbook(const QString &file, WorkProgress *progress);
    // False, with the run refused, when progress says stop; looked at every so many rows.
    bool GoOn(WorkProgress *progress, qint64 done, qint64 total);
    // Checks one row (line or sheet row number line, the first sample's being 2) and appends its
    // sample; false with mError set when it is not a row of the list. A workbook's seconds may
    // be written in any number notation.
    bool AppendRow(qint64 line, const QByteArrayView *fields, qsizetype count, bool anyNumberNotation);
    // The first line's fields: false with mError set when they are not the list's headings.
    bool CheckHeading(const QByteArrayView *fields, qsizetype count);
    // The list's four columns (a fifth, empty one after a trailing TAB allowed).
    static bool HasListColumns(const QByteArrayView *fields, qsizetype count);
    // Refuses the run: no samples, and why.
    void Refuse(const QString &why);
    void Fail(qint64 line, const QString &why);
    static QString ReadFailure(const QFile &in, int error);
    void Finish(const QString &targetName);
};

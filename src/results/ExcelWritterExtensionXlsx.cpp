// The workbook writer: libxlsxwriter makes the workbook in a temporary folder, and the finished
// file is copied into the destination through the same atomic write as every other export.

#include "ExcelWritterExtension.h"

#include "CsvRecord.h"

#include "ResultListModel.h"
#include "ResultStatistics.h"
#include "ResultsLog.h"
#include "platform/AtomicWriter.h"
#include "platform/WorkProgress.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <functional>
#include <cmath>
#include <locale.h>

namespace {

constexpr qsizetype cCopyBlockBytes = 1024 * 1024;
const QString cStatisticsSheet = QStringLiteral("統計");
const QString cDefaultSheet = QStringLiteral("データ一覧");

// libxlsxwriter prints numbers with the C library, which follows the user's locale; a decimal
// comma would make every number of the sheet unreadable. The C locale holds for this thread
// while the workbook is made.
class CNumericLocale
{
public:
    CNumericLocale()
        : mLocale(newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr))), mPrevious(mLocale ? uselocale(mLocale) : nullptr)
    {
    }
    ~CNumericLocale()
    {
        if (mLocale) {
            uselocale(mPrevious);
            freelocale(mLocale);
        }
    }
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
    locale_t mLocale;
    locale_t mPrevious;
};

// The library's own texts are English; the few failures a user can meet get a Japanese reason,
// the rest their number for whoever looks into it.
QString LibraryFailure(lxw_error error)
{
    QString reason;
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        reason = QStringLiteral("メモリが足りません");
        break;
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        reason = QStringLiteral("一時ファイルを読み書きできませんでした（ディスクがいっぱいか、権限がありません）");
        break;
    default:
        reason = QStringLiteral("ブックを作るライブラリのエラー（番号 %1）").arg(int(error));
        break;
    }
    return QStringLiteral("Excel ブックを作成できませんでした。（") + reason + QStringLiteral("）");
}

// The statistics' captions and their values, in the order the window shows them.
constexpr std::array<const char *, 6> cStatisticCaptions = {"平均値", "標準誤差", "最小値", "最大値", "データ数", "合計値"};

// A number, or "--" where the quantity does not exist for so few samples (as the window shows).
lxw_error WriteStatistic(lxw_worksheet *sheet, lxw_row_t row, lxw_col_t column, double value)
{
    return std::isfinite(value) ? worksheet_write_number(sheet, row, column, value, nullptr)
                                : worksheet_write_string(sheet, row, column, "--", nullptr);
}

// The number format of the seconds columns.
lxw_format *SecondsFormat(lxw_workbook *book)
{
    lxw_format *seconds = workbook_add_format(book);
    format_set_num_format(seconds, "0.000");
    return seconds;
}

// Stops early, without an error, when progress is cancelled.
lxw_error WriteRows(lxw_workbook *book, lxw_worksheet *sheet, const ResultListModel &list, WorkProgress *progress)
{
    static constexpr char cHexDigits[] = "0123456789ABCDEF";
    lxw_format *seconds = SecondsFormat(book);
    worksheet_set_column(sheet, 0, 0, 9, nullptr);
    worksheet_set_column(sheet, 1, 2, 6, nullptr);
    worksheet_set_column(sheet, 3, 3, 11, nullptr);
    worksheet_freeze_panes(sheet, 1, 0);

    lxw_error error = LXW_NO_ERROR;
    for (int c = 0; c < ResultListModel::cColumnCount && error == LXW_NO_ERROR; ++c)
        error = worksheet_write_string(sheet, 0, lxw_col_t(c), ResultListModel::cHeadings[size_t(c)], nullptr);
    const int rows = list.rowCount();
    for (int r = 0; r < rows && error == LXW_NO_ERROR; ++r) {
        if (progress && r % 4096 == 0 && !progress->Step(r, rows))
            break;
        const lxw_row_t row = lxw_row_t(r) + 1;
        const quint8 value = list.Value(r);
        const char hex[3] = {cHexDigits[value >> 4], cHexDigits[value & 0x0F], '\0'};
        error = worksheet_write_number(sheet, row, ResultListModel::cColumnNumber, double(row), nullptr);
        if (error == LXW_NO_ERROR)
            error = worksheet_write_number(sheet, row, ResultListModel::cColumnDec, value, nullptr);
        if (error == LXW_NO_ERROR)
            error = worksheet_write_string(sheet, row, ResultListModel::cColumnHex, hex, nullptr);
        if (error == LXW_NO_ERROR)
            error = worksheet_write_number(sheet, row, ResultListModel::cColumnTime, list.Seconds(r), seconds);
    }
    return error;
}

// One run's statistics: the captions in the first column, the values in the second.
lxw_error WriteStatistics(lxw_worksheet *sheet, const std::array<double, 6> &values)
{
    worksheet_set_column(sheet, 0, 1, 12, nullptr);
    lxw_error error = LXW_NO_ERROR;
    for (size_t r = 0; r < values.size() && error == LXW_NO_ERROR; ++r) {
        error = worksheet_write_string(sheet, lxw_row_t(r), 0, cStatisticCaptions[r], nullptr);
        if (error == LXW_NO_ERROR)
            error = WriteStatistic(sheet, lxw_row_t(r), 1, values[r]);
    }
    return error;
}

// The statistics of several targets side by side: a column each under its name. Row by row, as a
// workbook made in constant memory takes no cell above the last row written.
lxw_error WriteStatisticsTable(lxw_worksheet *sheet, const QList<ExcelWritterExtension::StatisticsColumn> &statistics)
{
    worksheet_set_column(sheet, 0, lxw_col_t(statistics.size()), 12, nullptr);
    lxw_error error = LXW_NO_ERROR;
    for (qsizetype t = 0; t < statistics.size() && error == LXW_NO_ERROR; ++t)
        error = worksheet_write_string(sheet, 0, lxw_col_t(t + 1), statistics.at(t).mName.toUtf8().constData(), nullptr);
    for (size_t r = 0; r < cStatisticCaptions.size() && error == LXW_NO_ERROR; ++r) {
        error = worksheet_write_string(sheet, lxw_row_t(r + 1), 0, cStatisticCaptions[r], nullptr);
        for (qsizetype t = 0; t < statistics.size() && error == LXW_NO_ERROR; ++t)
            error = WriteStatistic(sheet, lxw_row_t(r + 1), lxw_col_t(t + 1), statistics.at(t).mValues[r]);
    }
    return error;
}

// The recorder's rows, field by field as their headings say.
lxw_error WriteCsvRows(lxw_workbook *book, lxw_worksheet *sheet, QFile &csv, QString &problem, QString &notice)
{
    lxw_format *seconds = SecondsFormat(book);
    worksheet_freeze_panes(sheet, 1, 0);
    enum Kind { cNumber, cText, cSeconds };
    QList<Kind> kinds;
    lxw_error error = LXW_NO_ERROR;
    // Records may span lines (a quoted field with a line end): lines are added until one is whole.
    std::vector<QByteArray> fields;
    QByteArray record;
    const auto nextRecord = [&]() {
        record.clear();
        while (!csv.atEnd()) {
            record += csv.readLine();
            // A row cut by a kill in the middle of its write has no line end: it is left out.
            if (csv.atEnd() && !record.endsWith('\n') && !record.endsWith('\r')) {
                notice = QStringLiteral("最後の行は途中で切れていたため、Excel ブックに入れませんでした");
                return false;
            }
            qsizetype pos = 0;
            qint64 lines = 0;
            const CsvRecord::Result result = CsvRecord::Next(record, pos, lines, fields, 1 << 14);
            if (result != CsvRecord::cUnclosed)
                return result == CsvRecord::cRecord;
        }
        return false;
    };
    if (!nextRecord())
        return LXW_NO_ERROR;
    const std::vector<QByteArray> headings = fields;
    for (size_t c = 0; c < headings.size() && error == LXW_NO_ERROR; ++c) {
        const QByteArray &heading = headings.at(c);
        kinds << (heading.endsWith("Hex") || heading == "Marker" ? cText : heading.endsWith("Time (s)") ? cSeconds : cNumber);
        error = worksheet_write_string(sheet, 0, lxw_col_t(c), heading.constData(), nullptr);
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::max(8.0, double(heading.size()) + 2.0), nullptr);
    }
    lxw_row_t row = 0;
    while (error == LXW_NO_ERROR && nextRecord()) {
        if (fields.size() == 1 && fields.front().isEmpty())
            continue;
        if (qint64(++row) > ExcelWritterExtension::cWorkbookMaxRows) {
            problem = QStringLiteral("Excel ブックの1シートに入るのは %1 行までです。").arg(ExcelWritterExtension::cWorkbookMaxRows);
            return LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
        }
        for (qsizetype c = 0; c < qsizetype(fields.size()) && c < kinds.size() && error == LXW_NO_ERROR; ++c) {
            const QByteArray &field = fields.at(size_t(c));
            if (field.isEmpty())
                continue;
            if (kinds.at(c) == cText)
                error = worksheet_write_string(sheet, row, lxw_col_t(c), field.constData(), nullptr);
            else
                error = worksheet_write_number(sheet, row, lxw_col_t(c), field.toDouble(),
                                               kinds.at(c) == cSeconds ? seconds : nullptr);
        }
    }
    return error;
}

// Fills the rows sheet and the statistics sheet of a new workbook; an error of the library, or
// LXW_NO_ERROR. problem may say why in the person's words.
using SheetFiller = std::function<lxw_error(lxw_workbook *book, lxw_worksheet *rows, lxw_worksheet *statistics,
                                            QString &problem)>;

// Makes the workbook at path; empty text on success, otherwise the reason.
QString MakeWorkbook(const QString &path, const QString &sheetName, const QString &workFolder, const SheetFiller &fill)
{
    const CNumericLocale numbers;
    QByteArray folder = QFile::encodeName(workFolder);
    lxw_workbook_options options = {};
    // Rows go to a temporary file as they are written instead of staying in memory.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder.data();
    lxw_workbook *book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!book)
        return LibraryFailure(LXW_ERROR_MEMORY_MALLOC_FAILED);

    QString problem;
    lxw_error error = LXW_NO_ERROR;
    lxw_worksheet *rows = workbook_add_worksheet(book, sheetName.toUtf8().constData());
    lxw_worksheet *statistics = workbook_add_worksheet(book, cStatisticsSheet.toUtf8().constData());
    if (!rows || !statistics)
        error = LXW_ERROR_SHEETNAME_ALREADY_USED;
    if (error == LXW_NO_ERROR)
        error = fill(book, rows, statistics, problem);
    const lxw_error closed = workbook_close(book);
    if (error == LXW_NO_ERROR)
        error = closed;
    if (!problem.isEmpty())
        return problem;
    if (error != LXW_NO_ERROR) {
        qCWarning(lcResults) << "workbook not made:" << lxw_strerror(error);
        return LibraryFailure(error);
    }
    return {};
}

QString CopyInto(QSaveFile &out, const QString &path)
{
    QFile made(path);
    errno = 0;
    if (!made.open(QIODevice::ReadOnly))
        return QStringLiteral("Excel ブックを作成できませんでした。（") + AtomicWriter::FileReason(made, errno) + QStringLiteral("）");
    while (!made.atEnd()) {
        errno = 0;
        const QByteArray block = made.read(cCopyBlockBytes);
        if (block.isEmpty() && made.error() != QFileDevice::NoError)
            return QStringLiteral("Excel ブックを作成できませんでした。（") + AtomicWriter::FileReason(made, errno) + QStringLiteral("）");
        const QString reason = AtomicWriter::Write(out, block);
        if (!reason.isEmpty())
            return reason;
    }
    return {};
}

// The workbook is made in a temporary folder and copied into file through the atomic write.
QString SaveWorkbook(const QString &file, const QString &sheetName, const SheetFiller &fill,
                     WorkProgress *progress = nullptr)
{
    return AtomicWriter::Save(file, [&](QSaveFile &out) {
        const QTemporaryDir work;
        if (!work.isValid())
            return QStringLiteral("一時フォルダを作成できませんでした。（") + AtomicWriter::SystemReason(errno) + QStringLiteral("）");
        const QString path = work.filePath(QStringLiteral("book.xlsx"));
        const QString reason = MakeWorkbook(path, sheetName, work.path(), fill);
        // Packing the workbook cannot be stopped; a cancel throws away what it made.
        return reason.isEmpty() && !(progress && progress->IsCancelled()) ? CopyInto(out, path) : reason;
    }, progress);
}

}

namespace ExcelWritterExtension {

StatisticsColumn StatisticsColumn::Of(const QString &name, const ResultStatistics &s)
{
    const double none = std::nan("");
    return {name,
            {s.mAverage, s.mStandardDeviation, s.mMin < 0 ? none : double(s.mMin), s.mMax < 0 ? none : double(s.mMax),
             double(s.mCount), double(s.mSum)}};
}

QString saveAsXlsxFile(const ResultListModel &list, const QString &file, const QString &targetName,
                       WorkProgress *progress)
{
    if (file.isEmpty())
        return {};
    if (list.rowCount() > cWorkbookMaxRows) {
        return QStringLiteral("Excel ブックの1シートに入るのは %1 行までです（この一覧は %2 行）。"
                              "テキストか CSV で書き出して下さい。")
            .arg(cWorkbookMaxRows)
            .arg(list.rowCount());
    }
    return SaveWorkbook(
        file, SheetName(targetName),
        [&list, progress](lxw_workbook *book, lxw_worksheet *rows, lxw_worksheet *statistics, QString &) {
            lxw_error error = WriteRows(book, rows, list, progress);
            if (progress && !progress->IsCancelled())
                progress->Step(0, 0);
            return error == LXW_NO_ERROR ? WriteStatistics(statistics, StatisticsColumn::Of(QString(), list.Statistics()).mValues) : error;
        },
        progress);
}

QString saveCsvAsXlsxFile(const QString &csvFile, const QString &file, const QString &sheetName,
                          const QList<StatisticsColumn> &statistics, QString *notice)
{
    QFile csv(csvFile);
    errno = 0;
    if (!csv.open(QIODevice::ReadOnly))
        return QStringLiteral("「%1」を読めませんでした。（%2）").arg(csvFile, AtomicWriter::FileReason(csv, errno));
    return SaveWorkbook(file, SheetName(sheetName),
                        [&](lxw_workbook *book, lxw_worksheet *rows, lxw_worksheet *sheet, QString &problem) {
                            QString cut;
                            lxw_error error = WriteCsvRows(book, rows, csv, problem, cut);
                            if (notice)
                                *notice = cut;
                            if (error != LXW_NO_ERROR)
                                return error;
                            return statistics.size() == 1 ? WriteStatistics(sheet, statistics.first().mValues)
                                                          : WriteStatisticsTable(sheet, statistics);
                        });
}

QString SheetName(const QString &targetName)
{
    static const QString cForbidden = QStringLiteral("[]:*?/\\");
    QString name;
    for (const QChar c : targetName)
        name += cForbidden.contains(c) ? u'_' : c;
    while (name.startsWith(u'\''))
        name.remove(0, 1);
    // At most 31 characters, not cutting a character in two.
    qsizetype characters = 0;
    qsizetype end = 0;
    while (end < name.size() && characters < 31) {
        end += name.at(end).isHighSurrogate() && end + 1 < name.size() ? 2 : 1;
        ++characters;
    }
    name.truncate(end);
    while (name.endsWith(u'\''))
        name.chop(1);
    if (name.trimmed().isEmpty() || name.compare(cStatisticsSheet, Qt::CaseInsensitive) == 0)
        return cDefaultSheet;
    return name;
}

}

namespace ExcelWritterExtension {

QString saveTableAsXlsxFile(const QString &file, const QString &sheetName, const QStringList &headings, qint64 rows,
                            const std::function<void(qint64 row, QList<WorkbookCell> &cells)> &cells,
                            const QList<StatisticsColumn> &statistics)
{
    if (file.isEmpty())
        return {};
    if (rows > cWorkbookMaxRows) {
        return QStringLiteral("Excel ブックの1シートに入るのは %1 行までです（この記録は %2 行）。CSV で保存して下さい。")
            .arg(cWorkbookMaxRows)
            .arg(rows);
    }
    return SaveWorkbook(file, SheetName(sheetName),
                        [&](lxw_workbook *book, lxw_worksheet *sheet, lxw_worksheet *statisticsSheet, QString &) {
                            lxw_format *seconds = SecondsFormat(book);
                            worksheet_freeze_panes(sheet, 1, 0);
                            lxw_error error = LXW_NO_ERROR;
                            for (qsizetype c = 0; c < headings.size() && error == LXW_NO_ERROR; ++c) {
                                const QByteArray heading = headings.at(c).toUtf8();
                                error = worksheet_write_string(sheet, 0, lxw_col_t(c), heading.constData(), nullptr);
                                worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c),
                                                     std::max(8.0, double(headings.at(c).size()) + 2.0), nullptr);
                            }
                            QList<WorkbookCell> row;
                            for (qint64 r = 0; r < rows && error == LXW_NO_ERROR; ++r) {
                                row.clear();
                                cells(r, row);
                                const lxw_row_t at = lxw_row_t(r + 1);
                                for (qsizetype c = 0; c < row.size() && error == LXW_NO_ERROR; ++c) {
                                    const WorkbookCell &cell = row.at(c);
                                    if (cell.mKind == WorkbookCell::cText)
                                        error = worksheet_write_string(sheet, at, lxw_col_t(c), cell.mText.toUtf8().constData(), nullptr);
                                    else if (cell.mKind != WorkbookCell::cEmpty)
                                        error = worksheet_write_number(sheet, at, lxw_col_t(c), cell.mNumber,
                                                                       cell.mKind == WorkbookCell::cSeconds ? seconds : nullptr);
                                }
                            }
                            return error == LXW_NO_ERROR ? WriteStatisticsTable(statisticsSheet, statistics) : error;
                        });
}

}

/*
 * Saves a table of results as text, either tab-separated or comma-separated. Both save functions
 * hand SaveRows one callback for the heading and one for a row; SaveRows gathers their bytes into
 * blocks and writes these through AtomicWriter. Failures come back as a reason in the returned
 * string, and a cancelled save returns its text the same way.
 */
#include "ExcelWritterExtension.h"

#include "NumberPattern.h"
#include "ResultListModel.h"
#include "platform/AtomicWriter.h"
#include "platform/WorkProgress.h"

#include <QAbstractItemModel>
#include <QSaveFile>

#include <functional>

namespace {

// Rows are gathered into blocks of about this size before they go to the file.
constexpr qsizetype cBlockBytes = 64 * 1024;

// Writes the heading and rows rows in blocks.
QString SaveRows(const QString &file, const std::function<void(QByteArray &)> &appendHeading, int rows,
                 const std::function<void(QByteArray &, int)> &appendRow, WorkProgress *progress)
{
    return AtomicWriter::Save(file, [&](QSaveFile &out) {
        QByteArray block;
        // A block goes out only after the row that takes it to cBlockBytes or beyond, so the extra
        // 1024 bytes give that last row room without growing the buffer.
        block.reserve(cBlockBytes + 1024);
        appendHeading(block);
        for (int r = 0; r < rows; ++r) {
            appendRow(block, r);
            if (block.size() >= cBlockBytes) {
                // Progress is told once per full block rather than per row; when Step returns
                // false the save ends here, before this block is written.
                if (progress && !progress->Step(r, rows))
                    return WorkProgress::CancelledText();
                const QString reason = AtomicWriter::Write(out, block);
                if (!reason.isEmpty())
                    return reason;
                block.clear();
            }
        }
        if (progress)
            progress->Step(rows, rows);
        // Writes the rows left after the last full block. With no rows at all this is the heading
        // alone, or an empty block when no heading was asked for.
        return AtomicWriter::Write(out, block);
    }, progress);
}

QString HeadingText(const QAbstractItemModel &model, int column)
{
    return model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

QString CellText(const QAbstractItemModel &model, int row, int column)
{
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

}

namespace ExcelWritterExtension {

QString saveAsExcelFile(const QAbstractItemModel &model, const QString &file, bool withHeading, WorkProgress *progress)
{
    const int columns = model.columnCount();
    // The data list writes its rows itself, several times faster than cell by cell.
    const auto *list = qobject_cast<const ResultListModel *>(&model);
    return SaveRows(
        file,
        [&](QByteArray &block) {
            if (!withHeading)
                return;
            // A tab follows every heading, the last one too, and a lone carriage return ends the
            // line: columns A and B give A, tab, B, tab, carriage return. The cell-by-cell rows
            // below keep the same form.
            for (int c = 0; c < columns; ++c)
                block += HeadingText(model, c).toUtf8() + '\t';
            block += '\r';
        },
        model.rowCount(),
        [&](QByteArray &block, int r) {
            // The cast gives null for any other kind of model, whose cells are then read one by
            // one as display text.
            if (list) {
                list->AppendRow(r, block, ResultListModel::cTabText);
                return;
            }
            for (int c = 0; c < columns; ++c)
                block += CellText(model, r, c).toUtf8() + '\t';
            block += '\r';
        },
        progress);
}

QString saveAsCsvFile(const ResultListModel &list, const QString &file, bool withHeading, WorkProgress *progress)
{
    // No field of the list holds a comma, a quote or a line end, so none needs quoting.
    return SaveRows(
        file,
        [&](QByteArray &block) {
            if (withHeading)
                ResultListModel::AppendHeadingLine(block, ResultListModel::cCommaSeparated);
        },
        list.rowCount(), [&](QByteArray &block, int r) { list.AppendRow(r, block, ResultListModel::cCommaSeparated); },
        progress);
}

QString SuggestedName(const QString &targetName, qint32 count)
{
    return targetName + u' ' + NumberPattern::Format(count, u"000") + QStringLiteral(".xls");
}

}

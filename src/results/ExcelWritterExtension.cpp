#include "ExcelWritterExtension.h"

#include "NumberPattern.h"
#include "ResultListModel.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <functional>

namespace {

// Rows are gathered into blocks of about this size before they go to the file.
constexpr qsizetype cBlockBytes = 64 * 1024;

QString OpenFailureReason(const QSaveFile &out, const QString &file)
{
    const QFileInfo info(file);
    const QFileInfo folder(info.absolutePath());
    QString reason;
    if (!folder.exists() || !folder.isDir())
        reason = QStringLiteral("保存先のフォルダが見つかりません。");
    else if (info.isDir())
        reason = QStringLiteral("同じ名前のフォルダがあります。");
    else if (!folder.isWritable() || (info.exists() && !info.isWritable()))
        reason = QStringLiteral("保存先に書き込む権限がありません。");
    else
        reason = QStringLiteral("ファイルを作成できませんでした。");
    return reason + QStringLiteral("（") + out.errorString() + QStringLiteral("）");
}

bool WriteBlock(QSaveFile &out, QByteArray &block)
{
    const bool written = out.write(block) == block.size();
    block.clear();
    return written;
}

// Writes the heading and rows rows through a temporary file that replaces file only when all of
// it has been written, so a failed export never damages what was there. Empty text on success,
// otherwise the reason for the person.
QString SaveRows(const QString &file, const std::function<void(QByteArray &)> &appendHeading, int rows,
                 const std::function<void(QByteArray &, int)> &appendRow)
{
    if (file.isEmpty())
        return {};

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return OpenFailureReason(out, file);

    QByteArray block;
    block.reserve(cBlockBytes + 1024);
    appendHeading(block);
    bool written = true;
    for (int r = 0; r < rows && written; ++r) {
        appendRow(block, r);
        if (block.size() >= cBlockBytes)
            written = WriteBlock(out, block);
    }
    if (written && !block.isEmpty())
        written = WriteBlock(out, block);

    if (!written) {
        const QString system = out.errorString();
        out.cancelWriting();
        return QStringLiteral("書き込みに失敗しました。ディスクの空き容量を確認して下さい。（") + system
            + QStringLiteral("）");
    }
    if (!out.commit())
        return QStringLiteral("ファイルを保存できませんでした。（") + out.errorString() + QStringLiteral("）");
    return {};
}

QString HeadingText(const QAbstractItemModel &model, int column)
{
    return model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

QString CellText(const QAbstractItemModel &model, int row, int column)
{
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

void AppendCsvField(QByteArray &line, const QString &text)
{
    QByteArray field = text.toUtf8();
    if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r'))
        field = '"' + field.replace('"', "\"\"") + '"';
    line += field;
}

}

namespace ExcelWritterExtension {

QString saveAsExcelFile(const QAbstractItemModel &model, const QString &file, bool withHeading)
{
    const int columns = model.columnCount();
    // The data list writes its rows itself, several times faster than cell by cell.
    const auto *list = qobject_cast<const ResultListModel *>(&model);
    return SaveRows(
        file,
        [&](QByteArray &block) {
            if (!withHeading)
                return;
            for (int c = 0; c < columns; ++c)
                block += HeadingText(model, c).toUtf8() + '\t';
            block += '\r';
        },
        model.rowCount(),
        [&](QByteArray &block, int r) {
            if (list) {
                list->AppendRowBytes(r, block);
                return;
            }
            for (int c = 0; c < columns; ++c)
                block += CellText(model, r, c).toUtf8() + '\t';
            block += '\r';
        });
}

QString saveAsCsvFile(const QAbstractItemModel &model, const QString &file, bool withHeading)
{
    const int columns = model.columnCount();
    return SaveRows(
        file,
        [&](QByteArray &block) {
            if (!withHeading)
                return;
            for (int c = 0; c < columns; ++c) {
                if (c > 0)
                    block += ',';
                AppendCsvField(block, HeadingText(model, c));
            }
            block += '\n';
        },
        model.rowCount(),
        [&](QByteArray &block, int r) {
            for (int c = 0; c < columns; ++c) {
                if (c > 0)
                    block += ',';
                AppendCsvField(block, CellText(model, r, c));
            }
            block += '\n';
        });
}

QString SuggestedName(const QString &targetName, qint32 count)
{
    return targetName + u' ' + NumberPattern::Format(count, u"000") + QStringLiteral(".xls");
}

}

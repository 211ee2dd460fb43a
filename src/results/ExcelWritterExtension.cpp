#include "ExcelWritterExtension.h"

#include "NumberPattern.h"
#include "ResultListModel.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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

}

namespace ExcelWritterExtension {

QString saveAsExcelFile(const QAbstractItemModel &model, const QString &file, bool withHeading)
{
    if (file.isEmpty())
        return {};

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return OpenFailureReason(out, file);

    const int columns = model.columnCount();
    const int rows = model.rowCount();
    QByteArray block;
    block.reserve(cBlockBytes + 1024);
    bool written = true;

    if (withHeading) {
        for (int c = 0; c < columns; ++c) {
            block += model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toUtf8();
            block += '\t';
        }
        block += '\r';
    }
    // The data list writes its rows itself, several times faster than cell by cell.
    const auto *list = qobject_cast<const ResultListModel *>(&model);
    for (int r = 0; r < rows && written; ++r) {
        if (list) {
            list->AppendRowBytes(r, block);
        } else {
            for (int c = 0; c < columns; ++c) {
                block += model.data(model.index(r, c), Qt::DisplayRole).toString().toUtf8();
                block += '\t';
            }
            block += '\r';
        }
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

QString saveAsCsvFile(const QAbstractItemModel &model, const QString &file, bool withHeading)
{
    if (file.isEmpty())
        return {};

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return OpenFailureReason(out, file);

    const auto appendField = [](QByteArray &line, const QString &text) {
        QByteArray field = text.toUtf8();
        if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r'))
            field = '"' + field.replace('"', "\"\"") + '"';
        line += field;
    };
    const int columns = model.columnCount();
    const int rows = model.rowCount();
    QByteArray block;
    block.reserve(cBlockBytes + 1024);
    bool written = true;
    if (withHeading) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                block += ',';
            appendField(block, model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        }
        block += '\n';
    }
    for (int r = 0; r < rows && written; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                block += ',';
            appendField(block, model.data(model.index(r, c), Qt::DisplayRole).toString());
        }
        block += '\n';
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

QString SuggestedName(const QString &targetName, qint32 count)
{
    return targetName + u' ' + NumberPattern::Format(count, u"000") + QStringLiteral(".xls");
}

}

#include "AtomicWriter.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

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

}

namespace AtomicWriter {

QString Save(const QString &file, const std::function<QString(QSaveFile &out)> &write)
{
    if (file.isEmpty())
        return {};

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return OpenFailureReason(out, file);
    const QString reason = write(out);
    if (!reason.isEmpty()) {
        out.cancelWriting();
        return reason;
    }
    if (!out.commit())
        return QStringLiteral("ファイルを保存できませんでした。（") + out.errorString() + QStringLiteral("）");
    return {};
}

QString SaveBytes(const QString &file, const QByteArray &bytes)
{
    return Save(file, [&bytes](QSaveFile &out) { return Write(out, bytes); });
}

QString Write(QSaveFile &out, const QByteArray &bytes)
{
    if (out.write(bytes) == bytes.size())
        return {};
    return QStringLiteral("書き込みに失敗しました。ディスクの空き容量を確認して下さい。（") + out.errorString()
        + QStringLiteral("）");
}

}

#include "AtomicWriter.h"

#include "WorkProgress.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString OpenFailureReason(const QSaveFile &out, const QString &file)
{
    const QFileInfo info(file);
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists() || !folder.isDir())
        return QStringLiteral("保存先のフォルダが見つかりません");
    if (info.isDir())
        return QStringLiteral("同じ名前のフォルダがあります");
    if (!folder.isWritable() || (info.exists() && !info.isWritable()))
        return QStringLiteral("保存先に書き込む権限がありません");
    return QStringLiteral("ファイルを作成できませんでした（") + out.errorString() + QStringLiteral("）");
}

}

namespace AtomicWriter {

QString Save(const QString &file, const std::function<QString(QSaveFile &out)> &write, const WorkProgress *progress)
{
    if (file.isEmpty())
        return {};

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return OpenFailureReason(out, file);
    const QString reason = write(out);
    if (reason.isEmpty() && progress && progress->IsCancelled()) {
        out.cancelWriting();
        return WorkProgress::CancelledText();
    }
    if (!reason.isEmpty()) {
        out.cancelWriting();
        return reason;
    }
    if (!out.commit())
        return QStringLiteral("ファイルを保存できませんでした（") + out.errorString() + QStringLiteral("）");
    return {};
}

QString SaveBytes(const QString &file, const QByteArray &bytes, const WorkProgress *progress)
{
    return Save(file, [&bytes](QSaveFile &out) { return Write(out, bytes); }, progress);
}

QString Write(QSaveFile &out, const QByteArray &bytes)
{
    errno = 0;
    if (out.write(bytes) == bytes.size())
        return {};
    const int error = errno;
    return error != 0 ? SystemReason(error) : QStringLiteral("書き込みに失敗しました（") + out.errorString() + QStringLiteral("）");
}

QString WriteProblem(const QString &file)
{
    QSaveFile probe(file);
    if (!probe.open(QIODevice::WriteOnly))
        return OpenFailureReason(probe, file);
    probe.cancelWriting();
    const QFileInfo info(file);
    // The probe writes beside the file; replacing it would not ask for the file's own rights.
    if (info.exists() && !info.isWritable())
        return QStringLiteral("保存先に書き込む権限がありません");
    return {};
}

QString SystemReason(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("ディスクがいっぱいです");
    case EFBIG:
        return QStringLiteral("ファイルが大きすぎます（ファイルシステムか制限が許す大きさを超えました。FAT32 は 4 GiB 未満まで）");
    case EDQUOT:
        return QStringLiteral("ディスクの使用量の割り当て（クォータ）を超えました");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

bool SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot sync a folder (EINVAL); their names are as safe as they get.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

}

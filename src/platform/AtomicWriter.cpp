/*
 * Fills a QSaveFile, which takes the destination's place only at commit, and words each failure in
 * Japanese. Save runs the sequence: open, the caller's function, the cancel check, commit;
 * SaveBytes gives it a function built on Write. WriteProblem runs the open alone as a probe and
 * shares OpenFailureReason with Save. The wording goes by errno first and by Qt's error kind
 * second, so errno has to be cleared or taken close to the call it belongs to.
 */
#include "AtomicWriter.h"

#include "WorkProgress.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Looks for a cause the person can act on, first in the folder, then in the file itself, and uses
// the error of the failed open only when neither explains it.
QString OpenFailureReason(const QSaveFile &out, const QString &file)
{
    // Taken first, since the QFileInfo queries below make system calls that may overwrite errno.
    const int error = errno;
    const QFileInfo info(file);
    const QFileInfo folder(info.absolutePath());
    // Tested before the rights: a folder that does not exist is not writable either and would be
    // told as a missing permission.
    if (!folder.exists() || !folder.isDir())
        return QStringLiteral("保存先のフォルダが見つかりません");
    if (info.isDir())
        return QStringLiteral("同じ名前のフォルダがあります");
    if (!folder.isWritable() || (info.exists() && !info.isWritable()))
        return QStringLiteral("保存先に書き込む権限がありません");
    return QStringLiteral("ファイルを作成できませんでした（") + AtomicWriter::FileReason(out, error) + QStringLiteral("）");
}

}

namespace AtomicWriter {

QString Save(const QString &file, const std::function<QString(QSaveFile &out)> &write, const WorkProgress *progress)
{
    // Reads as success to the caller, though write was not called.
    if (file.isEmpty())
        return {};

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return OpenFailureReason(out, file);
    const QString reason = write(out);
    // A reason from write wins over a cancel. The cancel is looked at only once write has
    // returned, so a long write has to watch progress itself to stop early, and a cancel after
    // this point no longer holds back the commit.
    if (reason.isEmpty() && progress && progress->IsCancelled()) {
        out.cancelWriting();
        return WorkProgress::CancelledText();
    }
    if (!reason.isEmpty()) {
        out.cancelWriting();
        return reason;
    }
    // commit can fail on an error noted earlier, without a new system call; a leftover errno would
    // then name the wrong cause. With 0, FileReason goes by the file's error kind.
    errno = 0;
    if (!out.commit())
        return QStringLiteral("ファイルを保存できませんでした（") + FileReason(out, errno) + QStringLiteral("）");
    return {};
}

QString SaveBytes(const QString &file, const QByteArray &bytes, const WorkProgress *progress)
{
    // Capturing bytes by reference is enough, as Save calls the function before it returns.
    return Save(file, [&bytes](QSaveFile &out) { return Write(out, bytes); }, progress);
}

QString Write(QSaveFile &out, const QByteArray &bytes)
{
    errno = 0;
    // A short count fails just as -1 does. A full count may still sit in the file's buffer, so a
    // full disk can also show up only at commit.
    if (out.write(bytes) == bytes.size())
        return {};
    const int error = errno;
    return error != 0 ? SystemReason(error) : QStringLiteral("書き込みに失敗しました（") + FileReason(out, 0) + QStringLiteral("）");
}

QString WriteProblem(const QString &file)
{
    // A real open also finds what the permission bits do not show, such as a read-only file
    // system. The answer holds for this moment only; Save can still fail later.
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

// Expects a nonzero errno value: 0 has no case and would come out as error number 0, which is why
// FileReason tests for it first.
QString SystemReason(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("ディスクがいっぱいです");
    case EFBIG:
        return QStringLiteral("ファイルが大きすぎます（ファイルシステムか制限が許す大きさを超えました。FAT32 は 4 GiB 未満まで）");
    case EDQUOT:
        return QStringLiteral("ディスクの使用量の割り当て（クォータ）を超えました");
    case ENOENT:
        return QStringLiteral("ファイルかフォルダが見つかりません");
    case EACCES:
    case EPERM:
        return QStringLiteral("権限がありません");
    case EROFS:
        return QStringLiteral("読み出し専用の場所です");
    case EISDIR:
        return QStringLiteral("フォルダです");
    case ENOTDIR:
        return QStringLiteral("途中の名前がフォルダではありません");
    case EEXIST:
        return QStringLiteral("同じ名前のものがすでにあります");
    case ENAMETOOLONG:
        return QStringLiteral("名前が長すぎます");
    case ELOOP:
        return QStringLiteral("シンボリックリンクが循環しています");
    case EIO:
        return QStringLiteral("装置の読み書きに失敗しました（ディスクや USB メモリが外れたか、壊れています）");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("装置がありません");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("使用中です");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("開いているファイルが多すぎます");
    case ENOMEM:
        return QStringLiteral("メモリが足りません");
    case EXDEV:
        return QStringLiteral("別の装置へは移せません");
    case EINTR:
    case EAGAIN:
        return QStringLiteral("処理が中断されました。もう一度やり直して下さい");
    case EINVAL:
        return QStringLiteral("この場所ではできない操作です");
    case EPIPE:
        return QStringLiteral("書き込み先が閉じられました");
    case ETIMEDOUT:
        return QStringLiteral("時間切れです");
    case EHOSTUNREACH:
        return QStringLiteral("相手のコンピューターへの経路がありません");
    case ENETUNREACH:
    case ENETDOWN:
        return QStringLiteral("ネットワークにつながっていません");
    case ECONNRESET:
    case ECONNABORTED:
        return QStringLiteral("相手が接続を切りました");
    case ECONNREFUSED:
        return QStringLiteral("接続を拒否されました");
    default:
        // The number tells whoever looks into it; the system's own text would be in English.
        return QStringLiteral("システムのエラー（番号 %1）").arg(error);
    }
}

// errno is preferred because it is finer: ENOSPC names the full disk, where ResourceError can only
// say disk or memory. With error 0 and no error on the file the text is empty.
QString FileReason(const QFileDevice &file, int error)
{
    if (error != 0)
        return SystemReason(error);
    switch (file.error()) {
    case QFileDevice::NoError:
        return {};
    case QFileDevice::ReadError:
        return QStringLiteral("読めませんでした");
    case QFileDevice::WriteError:
        return QStringLiteral("書き込めませんでした");
    case QFileDevice::ResourceError:
        return QStringLiteral("ディスクかメモリが足りません");
    case QFileDevice::PermissionsError:
        return QStringLiteral("権限がありません");
    case QFileDevice::OpenError:
        return QStringLiteral("開けませんでした");
    case QFileDevice::RenameError:
    case QFileDevice::CopyError:
        return QStringLiteral("名前を変えられませんでした");
    case QFileDevice::RemoveError:
        return QStringLiteral("削除できませんでした");
    case QFileDevice::PositionError:
    case QFileDevice::ResizeError:
        return QStringLiteral("ファイルの大きさや位置を変えられませんでした");
    case QFileDevice::AbortError:
        return QStringLiteral("中断しました");
    case QFileDevice::TimeOutError:
        return QStringLiteral("時間切れです");
    default:
        return QStringLiteral("ファイルの操作に失敗しました");
    }
}

bool SyncFolder(const QString &folder)
{
    // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
    // out of programs started meanwhile. Reading rights are enough for fsync.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot sync a folder (EINVAL); their names are as safe as they get.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    // Settled before close ran, because close can set errno too.
    return synced;
}

}

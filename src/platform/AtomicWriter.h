#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QFileDevice;
class QSaveFile;
class WorkProgress;

// Every file the program writes goes through here: into a temporary file that replaces the
// destination only once all of it has been written, so a failed write never damages what was
// there. This is also the one place that words why a file cannot be written. Reasons are texts
// for the person, in the program's language; telling the person is the caller's part
// (Module1::ReportSaveFailure, the recorder's error line).
namespace AtomicWriter {

// Opens file for writing and hands it to write, which returns an empty text when it wrote
// everything, otherwise the reason it stopped. An empty file name does nothing. Returns an
// empty text on success, otherwise the reason. A progress cancelled by the time the writing is
// done leaves the file as it was (WorkProgress::CancelledText).
QString Save(const QString &file, const std::function<QString(QSaveFile &out)> &write,
             const WorkProgress *progress = nullptr);
QString SaveBytes(const QString &file, const QByteArray &bytes, const WorkProgress *progress = nullptr);

// Writes bytes to out; on a short write, the reason (a full disk, as a rule), else empty.
QString Write(QSaveFile &out, const QByteArray &bytes);

// Why file could not be written, found out before anything is written (nothing is left
// behind); empty when it can be.
QString WriteProblem(const QString &file);
// Why a system call on a file failed, from its error number, in the program's language: a full
// disk, a file past the size that the file system or a limit allows, a used-up quota, a missing
// folder, no right, ...; an error it has no words for is named by its number.
QString SystemReason(int error);
// Why an operation on file failed: from error (errno right after the failed call) when it is
// not 0, else from the file's own error kind; never the system's English text.
QString FileReason(const QFileDevice &file, int error);
// Has the system put the folder's entries on the disk, so that a file just made or renamed
// there keeps its name through a power cut. False when the folder cannot be synced.
bool SyncFolder(const QString &folder);

}

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QSaveFile;

// Every file the program writes goes through here: into a temporary file that replaces the
// destination only once all of it has been written, so a failed write never damages what was
// there. Reasons for a failure are texts for the person, in the program's language; telling the
// person is the caller's part (Module1::ReportSaveFailure).
namespace AtomicWriter {

// Opens file for writing and hands it to write, which returns an empty text when it wrote
// everything, otherwise the reason it stopped. An empty file name does nothing. Returns an
// empty text on success, otherwise the reason.
QString Save(const QString &file, const std::function<QString(QSaveFile &out)> &write);
QString SaveBytes(const QString &file, const QByteArray &bytes);

// Writes bytes to out; on a short write, the reason (a full disk, as a rule), else empty.
QString Write(QSaveFile &out, const QByteArray &bytes);

}

#pragma once

#include <QString>
#include <QtGlobal>

class QAbstractItemModel;

// The spreadsheet export of a list: tab-separated text, every field followed by a TAB, every
// line ended by CR alone, nothing quoted.
namespace ExcelWritterExtension {

// Writes the heading line (when withHeading) and every row of the model to file. The file is
// replaced only when everything has been written; a failed export leaves an existing file as it
// was. An empty file name does nothing. Returns an empty text on success, otherwise the reason
// in the program's language.
QString saveAsExcelFile(const QAbstractItemModel &model, const QString &file, bool withHeading = true);

// The same rows as comma-separated values with LF line ends and no field after the last; a cell
// holding a comma, a quote or a line end is quoted. Replaced only when complete, like the above.
QString saveAsCsvFile(const QAbstractItemModel &model, const QString &file, bool withHeading = true);

// The name offered for the count-th export of the target's samples: "AD 0 001.xls".
QString SuggestedName(const QString &targetName, qint32 count);

}

#pragma once

#include <QString>
#include <QStringList>

class ResultListModel;
class WorkProgress;

// The kinds of file the data list is exported as, and which writer each one takes.
namespace ExportFormat {

enum Type { cTabText, cWorkbook, cCommaSeparated };

// The save dialog's file types in the order offered; the first is the default.
QStringList DialogFilters();
// The type of one of those file types; the first for any other text.
Type FromFilter(const QString &filter);
// The type a file name asks for by its extension (.xls, .xlsx, .csv); tab-separated text for
// any other name.
Type FromFileName(const QString &file);
// The type of an answer of the save dialog: a name typed with one of the three extensions says
// what it is, whatever the file type chosen; any other name takes the type chosen (filter).
Type FromAnswer(const QString &file, const QString &filter);
// ".xls", ".xlsx" or ".csv".
QString Extension(Type type);
// The file name the type is written under: kept when it ends with the type's extension, with
// another of the three extensions replaced, otherwise with the type's extension appended.
QString WithExtension(const QString &file, Type type);

// Writes the list's rows as type; targetName names a workbook's sheet. Empty text on success,
// otherwise the reason. progress, when given, follows the rows and can stop the writer.
QString Save(Type type, const ResultListModel &list, const QString &file, const QString &targetName,
             bool withHeading = true, WorkProgress *progress = nullptr);

}

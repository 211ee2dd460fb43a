#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

// A workbook's cells as an independent reader (openpyxl, from python3-openpyxl) sees them: per
// sheet name, its rows of cell texts (numbers as Python writes them, empty cells empty). Empty
// when the reader could not read the file; error then says why.
using WorkbookSheets = QMap<QString, QList<QStringList>>;

inline WorkbookSheets ReadWorkbookCells(const QString &file, QString *error = nullptr)
{
    QProcess reader;
    reader.start(QStringLiteral(MARNOOK_PYTHON3), {QStringLiteral(MARNOOK_WORKBOOK_CELLS), file});
    WorkbookSheets sheets;
    if (!reader.waitForFinished(120000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(reader.readAllStandardError());
        return sheets;
    }
    QList<QStringList> *rows = nullptr;
    for (const QString &line : QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("== ")))
            rows = &sheets[line.mid(3)];
        else if (rows)
            rows->append(line.split(u'\t'));
    }
    return sheets;
}

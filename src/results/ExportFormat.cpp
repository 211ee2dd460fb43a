/*
 * Turns file dialog answers and file names into an export type, and a type into its filter text,
 * extension and writer. The lookups share one table, cKinds, searched by type in KindOf and by
 * file ending, ignoring case, in KindOfName. Save then hands the list to the writer of the chosen
 * type.
 */
#include "ExportFormat.h"

#include "ExcelWritterExtension.h"
#include "ResultListModel.h"

#include <array>

namespace {

struct Kind
{
    ExportFormat::Type mType;
    const char16_t *mFilter;
    const char16_t *mExtension;
};

// Longest extension first, so that ".xlsx" is not taken for ".xls".
constexpr std::array<Kind, 3> cKinds = {{
    {ExportFormat::cWorkbook, u"Excel ブック (*.xlsx)", u".xlsx"},
    {ExportFormat::cTabText, u"タブ区切りテキスト (*.xls)", u".xls"},
    {ExportFormat::cCommaSeparated, u"CSV (*.csv)", u".csv"},
}};

const Kind &KindOf(ExportFormat::Type type)
{
    for (const Kind &kind : cKinds)
        if (kind.mType == type)
            return kind;
    // The tab-separated entry, matching the cTabText fallback used elsewhere here; reordering
    // cKinds would change it.
    return cKinds[1];
}

const Kind *KindOfName(const QString &file)
{
    for (const Kind &kind : cKinds)
        if (file.endsWith(QStringView(kind.mExtension), Qt::CaseInsensitive))
            return &kind;
    return nullptr;
}

}

namespace ExportFormat {

QStringList DialogFilters()
{
    return {QString::fromUtf16(KindOf(cTabText).mFilter), QString::fromUtf16(KindOf(cWorkbook).mFilter),
            QString::fromUtf16(KindOf(cCommaSeparated).mFilter)};
}

Type FromFilter(const QString &filter)
{
    // The text must match a table filter exactly, including case.
    for (const Kind &kind : cKinds)
        if (filter == QStringView(kind.mFilter))
            return kind.mType;
    return cTabText;
}

Type FromFileName(const QString &file)
{
    const Kind *kind = KindOfName(file);
    return kind ? kind->mType : cTabText;
}

Type FromAnswer(const QString &file, const QString &filter)
{
    const Kind *kind = KindOfName(file);
    return kind ? kind->mType : FromFilter(filter);
}

QString Extension(Type type)
{
    return QString::fromUtf16(KindOf(type).mExtension);
}

QString WithExtension(const QString &file, Type type)
{
    if (file.isEmpty())
        return file;
    const Kind *kind = KindOfName(file);
    if (kind && kind->mType == type)
        return file;
    QString base = file;
    // "run.xls" as cWorkbook loses four characters and becomes "run.xlsx", while "run.txt" as
    // cCommaSeparated, having no known extension, becomes "run.txt.csv".
    if (kind)
        base.chop(QStringView(kind->mExtension).size());
    return base + Extension(type);
}

QString Save(Type type, const ResultListModel &list, const QString &file, const QString &targetName,
             bool withHeading, WorkProgress *progress)
{
    switch (type) {
    case cWorkbook:
        // withHeading is not passed on, as a workbook gets its heading row regardless.
        return ExcelWritterExtension::saveAsXlsxFile(list, file, targetName, progress);
    case cCommaSeparated:
        return ExcelWritterExtension::saveAsCsvFile(list, file, withHeading, progress);
    case cTabText:
    default:
        return ExcelWritterExtension::saveAsExcelFile(list, file, withHeading, progress);
    }
}

}

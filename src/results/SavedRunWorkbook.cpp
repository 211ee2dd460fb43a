// Reading a run back from a workbook: the parts are taken out of the zip archive with minizip and
// read with QXmlStreamReader. The first sheet holds the list; its name is the target's.

#include "SavedRun.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QXmlStreamReader>

#include <unzip.h>

#include <array>

namespace {

// Far more than the sheet of the largest run a workbook holds; a part claiming more is no
// workbook of ours (and would only fill the memory).
constexpr quint64 cMaxPartBytes = quint64(1) << 30;
constexpr qsizetype cMaxColumns = 6;

const QString cDamaged = QStringLiteral("Excel ブックとして読めませんでした。ファイルが壊れているか、途中で切れています。");

class ZipArchive
{
public:
    explicit ZipArchive(const QString &file) : mZip(unzOpen64(QFile::encodeName(file).constData())) {}
    ~ZipArchive()
    {
        if (mZip)
            unzClose(mZip);
    }
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool IsOpen() const { return mZip != nullptr; }
    bool Contains(const QByteArray &name) const { return unzLocateFile(mZip, name.constData(), 1) == UNZ_OK; }

    // The part's bytes; false when it is missing or damaged.
    bool Read(const QByteArray &name, QByteArray &out) const
    {
        out.clear();
        if (unzLocateFile(mZip, name.constData(), 1) != UNZ_OK)
            return false;
        unz_file_info64 info = {};
        if (unzGetCurrentFileInfo64(mZip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK
            || info.uncompressed_size > cMaxPartBytes || unzOpenCurrentFile(mZip) != UNZ_OK)
            return false;
        out.resize(qsizetype(info.uncompressed_size));
        qsizetype done = 0;
        int got = 0;
        do {
            const qsizetype room = out.size() - done;
            if (room == 0) {
                // A size that was stated too small: one more byte shows whether more follows.
                char extra = 0;
                got = unzReadCurrentFile(mZip, &extra, 1);
                if (got > 0)
                    got = -1;
                break;
            }
            got = unzReadCurrentFile(mZip, out.data() + done, unsigned(std::min<qsizetype>(room, 1 << 20)));
            if (got > 0)
                done += got;
        } while (got > 0);
        const int closed = unzCloseCurrentFile(mZip);
        return got == 0 && closed == UNZ_OK && done == out.size();
    }

private:
    unzFile mZip;
};

// A run of an XML element's text children, joined: the text of a shared string or an inline one
// (phonetic guides, which some programs add to Japanese text, are no part of it).
QString StringItemText(QXmlStreamReader &xml)
{
    QString text;
    int depth = 1;
    bool phonetic = false;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"t") {
            // Reads up to and with the end of the element, so the depth stays.
            const QString part = xml.readElementText();
            if (!phonetic)
                text += part;
        } else if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == u"rPh")
                phonetic = true;
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == u"rPh")
                phonetic = false;
        }
    }
    return text;
}

QStringList SharedStrings(const QByteArray &part)
{
    QStringList strings;
    QXmlStreamReader xml(part);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"si")
            strings << StringItemText(xml);
    }
    return strings;
}

// Name and relationship id of the workbook's first sheet.
bool FirstSheet(const QByteArray &part, QString &name, QString &id)
{
    QXmlStreamReader xml(part);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"sheet") {
            name = xml.attributes().value(QStringLiteral("name")).toString();
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                if (attribute.name() == u"id")
                    id = attribute.value().toString();
            return !id.isEmpty();
        }
    }
    return false;
}

// Where in the archive the relationship with that id points, relative to the workbook's folder.
QByteArray SheetPart(const QByteArray &relationships, const QString &id)
{
    QXmlStreamReader xml(relationships);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"Relationship"
            && xml.attributes().value(QStringLiteral("Id")) == id) {
            const QString target = xml.attributes().value(QStringLiteral("Target")).toString();
            return target.startsWith(u'/') ? target.mid(1).toUtf8() : QByteArray("xl/") + target.toUtf8();
        }
    }
    return {};
}

// "C12" gives column 2; no letters gives -1.
int ColumnOf(QStringView reference)
{
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference.at(i).isLetter() && i < 3; ++i)
        column = column * 26 + (reference.at(i).toUpper().unicode() - u'A' + 1);
    return i == 0 ? -1 : column - 1;
}

}

SavedRun SavedRun::ReadWorkbook(const QString &file)
{
    SavedRun run;
    const ZipArchive zip(file);
    QByteArray workbook;
    QByteArray relationships;
    if (!zip.IsOpen() || !zip.Read("xl/workbook.xml", workbook) || !zip.Read("xl/_rels/workbook.xml.rels", relationships)) {
        run.mError = cDamaged;
        return run;
    }
    QString sheetName;
    QString sheetId;
    QByteArray sheet;
    if (!FirstSheet(workbook, sheetName, sheetId) || !zip.Read(SheetPart(relationships, sheetId), sheet)) {
        run.mError = cDamaged;
        return run;
    }
    QStringList shared;
    QByteArray sharedPart;
    if (zip.Contains("xl/sharedStrings.xml")) {
        if (!zip.Read("xl/sharedStrings.xml", sharedPart)) {
            run.mError = cDamaged;
            return run;
        }
        shared = SharedStrings(sharedPart);
        sharedPart.clear();
    }

    std::array<QByteArray, cMaxColumns> cells;
    std::array<QByteArrayView, cMaxColumns> fields;
    qsizetype columns = 0;
    qint64 row = 0;
    QXmlStreamReader xml(sheet);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"row") {
            const qint64 stated = xml.attributes().value(QStringLiteral("r")).toLongLong();
            const qint64 expected = row + 1;
            if (stated != 0 && stated != expected) {
                run.Fail(expected, expected == 1 ? QStringLiteral("見出しがありません。") : QStringLiteral("空の行です。"));
                return run;
            }
            row = expected;
            columns = 0;
            for (QByteArray &cell : cells)
                cell.clear();
        } else if (xml.isStartElement() && xml.name() == u"c") {
            const QXmlStreamAttributes attributes = xml.attributes();
            const int stated = ColumnOf(attributes.value(QStringLiteral("r")));
            const int column = stated < 0 ? int(columns) : stated;
            const QStringView type = attributes.value(QStringLiteral("t"));
            QString text;
            if (type == u"inlineStr") {
                text = StringItemText(xml);
            } else {
                while (!xml.atEnd() && !(xml.isEndElement() && xml.name() == u"c")) {
                    xml.readNext();
                    if (xml.isStartElement() && xml.name() == u"v")
                        text = xml.readElementText();
                }
                if (type == u"s") {
                    bool ok = false;
                    const qsizetype index = text.toLongLong(&ok);
                    text = ok && index >= 0 && index < shared.size() ? shared.at(index) : QString();
                }
            }
            if (column >= cMaxColumns) {
                run.Fail(row, QStringLiteral("列の数が 4 ではありません。"));
                return run;
            }
            if (!text.isEmpty()) {
                cells[size_t(column)] = text.toUtf8();
                columns = std::max<qsizetype>(columns, column + 1);
            }
        } else if (xml.isEndElement() && xml.name() == u"row") {
            for (qsizetype c = 0; c < cMaxColumns; ++c)
                fields[size_t(c)] = cells[size_t(c)];
            if (row == 1) {
                if (columns != 4 || fields[0] != "#" || fields[1] != "Dec" || fields[2] != "Hex" || fields[3] != "Time (s)") {
                    run.Fail(1, QStringLiteral("見出しが「#, Dec, Hex, Time (s)」ではありません。Marnook で書き出したファイルを選んで下さい。"));
                    return run;
                }
            } else if (!run.AppendRow(row, fields.data(), columns, true)) {
                return run;
            }
        }
    }
    if (xml.hasError()) {
        qint64 line = row > 0 ? row : 1;
        run.Fail(line, QStringLiteral("シートが壊れています（%1）。").arg(xml.errorString()));
        return run;
    }
    if (row == 0) {
        run.Fail(1, QStringLiteral("見出しがありません。"));
        return run;
    }
    run.Finish(sheetName);
    return run;
}

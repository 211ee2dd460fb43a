// Reading the first sheet of a workbook: the parts are taken out of the zip archive with minizip;
// the small ones are read with QXmlStreamReader, the sheet tag by tag.

#include "WorkbookSheetReader.h"

#include "platform/WorkProgress.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QXmlStreamReader>

#include <unzip.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Far more than the sheet of the largest run a workbook holds; a part claiming more is no
// workbook of ours (and would only fill the memory).
constexpr quint64 cMaxPartBytes = quint64(1) << 30;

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

// The text of a shared string: its text elements joined (phonetic guides, which some programs
// add to Japanese text, are no part of it).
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
int ColumnOf(QByteArrayView reference)
{
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && i < 3; ++i) {
        const char c = reference.at(i);
        if (c >= 'A' && c <= 'Z')
            column = column * 26 + (c - 'A' + 1);
        else if (c >= 'a' && c <= 'z')
            column = column * 26 + (c - 'a' + 1);
        else
            break;
    }
    return i == 0 ? -1 : column - 1;
}

// One tag of the sheet's XML. The sheet of a million samples is too large for
// QXmlStreamReader to read in a reasonable time, and the little of it a run needs (rows, cells
// and their values, none with elements inside) is read tag by tag here.
enum class Name { cOther, cRow, cCell, cValue, cText, cPhonetic, cWorksheet };

Name NameOf(QByteArrayView name)
{
    if (name.size() == 1)
        return name.at(0) == 'c' ? Name::cCell : name.at(0) == 'v' ? Name::cValue : name.at(0) == 't' ? Name::cText : Name::cOther;
    if (name == "row")
        return Name::cRow;
    if (name == "rPh")
        return Name::cPhonetic;
    return name == "worksheet" ? Name::cWorksheet : Name::cOther;
}

struct Tag
{
    // Without a namespace prefix.
    QByteArrayView mName;
    Name mKind = Name::cOther;
    QByteArrayView mAttributes;
    bool mEnd = false;     // </name>
    bool mEmpty = false;   // <name/>
};

// The next tag from pos on, with the text before it; false at the end of the text, or with
// broken set when a tag is not closed.
bool NextTag(QByteArrayView xml, qsizetype &pos, Tag &tag, QByteArrayView &text, bool &broken)
{
    while (true) {
        const qsizetype open = xml.indexOf('<', pos);
        if (open < 0)
            return false;
        text = xml.sliced(pos, open - pos);
        // Declarations, comments and character data sections carry nothing a run needs.
        const QByteArrayView rest = xml.sliced(open);
        const bool special = rest.size() > 1 && (rest.at(1) == '!' || rest.at(1) == '?');
        const char *closing = !special                       ? nullptr
                            : rest.startsWith("<!--")        ? "-->"
                            : rest.startsWith("<![CDATA[")   ? "]]>"
                            : rest.at(1) == '?'              ? "?>"
                                                             : ">";
        if (closing) {
            const qsizetype end = xml.indexOf(closing, open + 2);
            if (end < 0) {
                broken = true;
                return false;
            }
            pos = end + qsizetype(qstrlen(closing));
            continue;
        }
        const qsizetype close = xml.indexOf('>', open + 1);
        if (close < 0) {
            broken = true;
            return false;
        }
        QByteArrayView inside = xml.sliced(open + 1, close - open - 1);
        pos = close + 1;
        tag.mEnd = inside.startsWith('/');
        if (tag.mEnd)
            inside = inside.sliced(1);
        tag.mEmpty = inside.endsWith('/');
        if (tag.mEmpty)
            inside.chop(1);
        qsizetype nameEnd = 0;
        while (nameEnd < inside.size() && inside.at(nameEnd) != ' ' && inside.at(nameEnd) != '\t'
               && inside.at(nameEnd) != '\r' && inside.at(nameEnd) != '\n')
            ++nameEnd;
        tag.mName = inside.first(nameEnd);
        const qsizetype prefix = tag.mName.indexOf(':');
        if (prefix >= 0)
            tag.mName = tag.mName.sliced(prefix + 1);
        tag.mKind = NameOf(tag.mName);
        tag.mAttributes = inside.sliced(nameEnd);
        return true;
    }
}

// The value of the attribute name (without a prefix) in a tag's attribute text.
QByteArrayView Attribute(QByteArrayView attributes, QByteArrayView name)
{
    qsizetype pos = 0;
    while (pos < attributes.size()) {
        const qsizetype equals = attributes.indexOf('=', pos);
        if (equals < 0 || equals + 1 >= attributes.size())
            return {};
        const char quote = attributes.at(equals + 1);
        const qsizetype end = attributes.indexOf(quote, equals + 2);
        if ((quote != '"' && quote != '\'') || end < 0)
            return {};
        QByteArrayView key = attributes.sliced(pos, equals - pos).trimmed();
        const qsizetype prefix = key.indexOf(':');
        if (prefix >= 0)
            key = key.sliced(prefix + 1);
        if (key == name)
            return attributes.sliced(equals + 2, end - equals - 2);
        pos = end + 1;
    }
    return {};
}

// Appends text with the XML entities of a value replaced by their characters.
void AppendUnescaped(QByteArray &out, QByteArrayView text)
{
    if (!text.contains('&')) {
        out.append(text);
        return;
    }
    static constexpr std::array<std::pair<const char *, char>, 5> cEntities = {
        {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}}};
    for (qsizetype i = 0; i < text.size();) {
        bool replaced = false;
        if (text.at(i) == '&') {
            for (const auto &[entity, character] : cEntities) {
                if (text.sliced(i).startsWith(entity)) {
                    out += character;
                    i += qsizetype(qstrlen(entity));
                    replaced = true;
                    break;
                }
            }
            const qsizetype semicolon = replaced ? -1 : text.indexOf(';', i);
            if (!replaced && i + 2 < text.size() && text.at(i + 1) == '#' && semicolon > i + 2) {
                const QByteArrayView digits = text.sliced(i + 2, semicolon - i - 2);
                bool ok = false;
                const uint code = digits.startsWith('x') ? digits.sliced(1).toUInt(&ok, 16) : digits.toUInt(&ok, 10);
                if (ok) {
                    const char32_t character = char32_t(code);
                    out += QString::fromUcs4(&character, 1).toUtf8();
                    i = semicolon + 1;
                    replaced = true;
                }
            }
        }
        if (!replaced)
            out += text.at(i++);
    }
}

}

WorkbookSheetReader::Result WorkbookSheetReader::Read(const QString &file, qsizetype maxColumns, QString &sheetName,
                                                       const Visit &visit, qint64 &row, WorkProgress *progress)
{
    row = 0;
    const ZipArchive zip(file);
    QByteArray workbook;
    QByteArray relationships;
    if (!zip.IsOpen() || !zip.Read("xl/workbook.xml", workbook) || !zip.Read("xl/_rels/workbook.xml.rels", relationships))
        return cDamaged;
    QString sheetId;
    QByteArray sheet;
    if (!FirstSheet(workbook, sheetName, sheetId) || !zip.Read(SheetPart(relationships, sheetId), sheet))
        return cDamaged;
    QStringList shared;
    QByteArray sharedPart;
    if (zip.Contains("xl/sharedStrings.xml")) {
        if (!zip.Read("xl/sharedStrings.xml", sharedPart))
            return cDamaged;
        shared = SharedStrings(sharedPart);
        sharedPart.clear();
    }

    std::vector<QByteArray> cells(static_cast<size_t>(maxColumns));
    std::vector<QByteArrayView> fields(static_cast<size_t>(maxColumns));
    qsizetype columns = 0;
    int column = -1;
    QByteArrayView type;
    bool phonetic = false;
    bool complete = false;
    bool broken = false;
    qsizetype pos = 0;
    Tag tag;
    QByteArrayView text;
    while (NextTag(sheet, pos, tag, text, broken)) {
        if (tag.mKind == Name::cRow && !tag.mEnd) {
            const qint64 stated = Attribute(tag.mAttributes, "r").toLongLong();
            const qint64 expected = row + 1;
            if (stated != 0 && stated != expected) {
                row = expected;
                return cRowGap;
            }
            row = expected;
            columns = 0;
            // Emptied, not freed: a million rows reuse the same few buffers.
            for (QByteArray &cell : cells)
                cell.resize(0);
            if (!tag.mEmpty)
                continue;
        }
        if (tag.mKind == Name::cRow) {
            for (qsizetype c = 0; c < maxColumns; ++c)
                fields[size_t(c)] = cells[size_t(c)];
            if (!visit(row, fields.data(), columns))
                return cStopped;
            // From the first row under the heading on, and every 16384 rows after it.
            if (progress && (row & 0x3FFF) == 2 && !progress->Step(pos, sheet.size()))
                return cCancelled;
        } else if (tag.mKind == Name::cCell && !tag.mEnd) {
            const int stated = ColumnOf(Attribute(tag.mAttributes, "r"));
            column = stated < 0 ? int(columns) : stated;
            type = Attribute(tag.mAttributes, "t");
            if (column >= maxColumns)
                return cTooManyColumns;
            cells[size_t(column)].resize(0);
            // An empty cell still takes its place in the row.
            columns = std::max<qsizetype>(columns, column + 1);
            if (tag.mEmpty)
                column = -1;
        } else if (tag.mKind == Name::cCell) {
            if (type == "s" && column >= 0) {
                QByteArray &cell = cells[size_t(column)];
                bool ok = false;
                const qsizetype index = cell.toLongLong(&ok);
                cell = ok && index >= 0 && index < shared.size() ? shared.at(index).toUtf8() : QByteArray();
            }
            column = -1;
        } else if (tag.mKind == Name::cValue && tag.mEnd && column >= 0) {
            cells[size_t(column)].resize(0);
            AppendUnescaped(cells[size_t(column)], text);
        } else if (tag.mKind == Name::cPhonetic && !tag.mEmpty) {
            // Phonetic guides, which some programs add to Japanese text, are no part of it.
            phonetic = !tag.mEnd;
        } else if (tag.mKind == Name::cText && tag.mEnd && !phonetic && column >= 0) {
            AppendUnescaped(cells[size_t(column)], text);
        } else if (tag.mKind == Name::cWorksheet && tag.mEnd) {
            complete = true;
        }
    }
    if (broken || !complete)
        return cTruncated;
    return cRead;
}

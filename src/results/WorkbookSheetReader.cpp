// Reading the first sheet of a workbook: the parts are taken out of the zip archive with minizip and
// read as they are inflated, the small ones with QXmlStreamReader, the shared strings and the sheet
// tag by tag. No size that a part's header states is trusted: inflated bytes, rows and strings are
// counted against what a sheet can need, and a reader holds one block of a part at a time.

#include "WorkbookSheetReader.h"

#include "ExcelWritterExtension.h"

#include "platform/WorkProgress.h"

#include <QFile>
#include <QList>
#include <QXmlStreamReader>

#include <unzip.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

// The rows a sheet holds, the heading's among them.
constexpr qint64 cMaxSheetRows = ExcelWritterExtension::cWorkbookMaxRows + 1;
// The workbook's list of sheets and its relationships are small in any workbook.
constexpr qint64 cMaxSmallPartBytes = qint64(16) << 20;
// libxlsxwriter writes some 160 bytes of sheet XML a row; 1 KiB a row leaves room for any writer.
constexpr qint64 cMaxSheetBytes = cMaxSheetRows * 1024;
// At most a string for every cell of the largest sheet (of the columns asked for); writers keep
// each string once, so a run's sheet needs a few hundred.
constexpr qint64 cMaxSharedStringBytes = qint64(256) << 20;
// A cell holds at most 32,767 characters, of at most 4 bytes each.
constexpr qsizetype cMaxStringBytes = WorkbookSheetReader::cWholeStrings;
// A tag, or the text between two tags, longer than this is no part of a workbook.
constexpr qsizetype cMaxPendingBytes = cMaxStringBytes + 64 * 1024;
constexpr qsizetype cInflateBlockBytes = 256 * 1024;

const QString cDamagedText = QStringLiteral("Excel ブックとして読めませんでした。ファイルが壊れているか、途中で切れています。");

QString TooLarge(const char *part, qint64 bound)
{
    return QStringLiteral("Excel ブックの「%1」が大きすぎます（展開すると %2 バイトを超えます）。Marnook で書き出したファイルを選んで下さい。")
        .arg(QLatin1String(part))
        .arg(bound);
}

QString TooLong(const char *part)
{
    return QStringLiteral("Excel ブックの「%1」に、セルに入る 32767 文字より長い値があります。").arg(QLatin1String(part));
}

class ZipArchive
{
public:
    enum Result { cData, cEnd, cDamagedPart, cTooLarge };

    explicit ZipArchive(const QString &file) : mZip(unzOpen64(QFile::encodeName(file).constData())) {}
    ~ZipArchive()
    {
        if (mZip) {
            Close();
            unzClose(mZip);
        }
    }
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool IsOpen() const { return mZip != nullptr; }
    bool Contains(const QByteArray &name) const { return unzLocateFile(mZip, name.constData(), 1) == UNZ_OK; }

    // Opens the part for ReadSome; false when it is missing or cannot be inflated. Whatever size
    // its header states, no more than bound inflated bytes are taken from it.
    bool Open(const QByteArray &name, qint64 bound)
    {
        Close();
        mInflated = 0;
        mBound = bound;
        mPartOpen = unzLocateFile(mZip, name.constData(), 1) == UNZ_OK && unzOpenCurrentFile(mZip) == UNZ_OK;
        return mPartOpen;
    }

    // Appends the next inflated bytes of the open part to out; at the part's end its check sum
    // is checked as well.
    Result ReadSome(QByteArray &out)
    {
        if (!mPartOpen)
            return cDamagedPart;
        const qsizetype had = out.size();
        out.resize(had + cInflateBlockBytes);
        const int got = unzReadCurrentFile(mZip, out.data() + had, unsigned(cInflateBlockBytes));
        out.resize(had + std::max(got, 0));
        if (got < 0)
            return cDamagedPart;
        if (got == 0)
            return Close() ? cEnd : cDamagedPart;
        mInflated += got;
        return mInflated > mBound ? cTooLarge : cData;
    }

    // A whole small part, or the reason it is not there.
    Result ReadWhole(const QByteArray &name, qint64 bound, QByteArray &out)
    {
        out.clear();
        if (!Open(name, bound))
            return cDamagedPart;
        Result result = cData;
        while ((result = ReadSome(out)) == cData) {
        }
        return result;
    }

private:
    bool Close()
    {
        if (!std::exchange(mPartOpen, false))
            return true;
        return unzCloseCurrentFile(mZip) == UNZ_OK;
    }

    unzFile mZip;
    bool mPartOpen = false;
    qint64 mInflated = 0;
    qint64 mBound = 0;
};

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


// The tags of one part as it is inflated: holds one block and the tag or text not yet complete.
class TagStream
{
public:
    TagStream(ZipArchive &zip, const char *part, qint64 bound) : mZip(zip), mPart(part), mBound(bound)
    {
        mOpen = mZip.Open(QByteArray(part), bound);
    }

    // The next tag and the text before it, both valid until the next call; false at the end of
    // the part, or with Problem() set.
    bool Next(Tag &tag, QByteArrayView &text)
    {
        while (mOpen && mProblem.isEmpty()) {
            qsizetype pos = mPos;
            bool broken = false;
            if (NextTag(QByteArrayView(mBuffer), pos, tag, text, broken)) {
                mPos = pos;
                return true;
            }
            if (mAtEnd) {
                if (broken)
                    mBroken = true;
                return false;
            }
            if (mBuffer.size() - mPos > cMaxPendingBytes) {
                mProblem = TooLong(mPart);
                return false;
            }
            mBuffer.remove(0, mPos);
            mPos = 0;
            switch (mZip.ReadSome(mBuffer)) {
            case ZipArchive::cData:
                break;
            case ZipArchive::cEnd:
                mAtEnd = true;
                break;
            case ZipArchive::cTooLarge:
                mProblem = TooLarge(mPart, mBound);
                break;
            case ZipArchive::cDamagedPart:
                mProblem = cDamagedText;
                break;
            }
        }
        if (!mOpen && mProblem.isEmpty())
            mProblem = cDamagedText;
        return false;
    }

    // Why the part could not be read to its end; empty when it was (or only Broken()).
    const QString &Problem() const { return mProblem; }
    // The part ended inside a tag.
    bool Broken() const { return mBroken; }
    void Fail(const QString &problem) { mProblem = problem; }

private:
    ZipArchive &mZip;
    const char *mPart;
    qint64 mBound;
    bool mOpen = false;
    QByteArray mBuffer;
    qsizetype mPos = 0;
    bool mAtEnd = false;
    bool mBroken = false;
    QString mProblem;
};

// The workbook's shared strings, each kept only as far as a field of a run can reach: a longer
// one is cut and marked, so that it shows what stood there but never reads as a number.
class SharedStrings
{
public:
    // keptBytes: each string is kept up to this many bytes, a longer one cut and marked.
    explicit SharedStrings(qsizetype keptBytes) : mKeptBytes(keptBytes) {}

    // Reads them from the part; false with problem set when they cannot be read or exceed the
    // bounds (at most maxStrings of them).
    bool Read(ZipArchive &zip, qint64 maxStrings, QString &problem)
    {
        TagStream tags(zip, "xl/sharedStrings.xml", cMaxSharedStringBytes);
        Tag tag;
        QByteArrayView text;
        QByteArray current;
        bool inItem = false;
        bool phonetic = false;
        bool complete = false;
        while (tags.Next(tag, text)) {
            if (tag.mName == "si") {
                if (!tag.mEnd) {
                    current.resize(0);
                    inItem = true;
                    phonetic = false;
                }
                if (tag.mEnd || tag.mEmpty) {
                    if (mEnds.size() >= maxStrings) {
                        tags.Fail(QStringLiteral("Excel ブックの共有文字列が多すぎます（%1 個を超えています）。").arg(maxStrings));
                        break;
                    }
                    Add(current);
                    inItem = false;
                }
            } else if (tag.mKind == Name::cPhonetic && !tag.mEmpty) {
                // Phonetic guides, which some programs add to Japanese text, are no part of it.
                phonetic = !tag.mEnd;
            } else if (tag.mKind == Name::cText && tag.mEnd && inItem && !phonetic) {
                AppendUnescaped(current, text);
                if (current.size() > cMaxStringBytes) {
                    tags.Fail(TooLong("xl/sharedStrings.xml"));
                    break;
                }
            } else if (tag.mName == "sst" && tag.mEnd) {
                complete = true;
            }
        }
        problem = tags.Problem();
        if (problem.isEmpty() && (tags.Broken() || !complete))
            problem = cDamagedText;
        return problem.isEmpty();
    }

    // The string at index, or an empty one for an index the table does not hold.
    QByteArrayView At(qint64 index) const
    {
        if (index < 0 || index >= mEnds.size())
            return {};
        const qsizetype start = index == 0 ? 0 : mEnds.at(index - 1);
        return QByteArrayView(mBytes).sliced(start, mEnds.at(index) - start);
    }

private:
    void Add(QByteArrayView text)
    {
        if (text.size() > mKeptBytes) {
            mBytes += text.first(mKeptBytes);
            mBytes += "\xE2\x80\xA6";   // …
        } else {
            mBytes += text;
        }
        mEnds.append(mBytes.size());
    }

    qsizetype mKeptBytes;
    QByteArray mBytes;
    QList<qsizetype> mEnds;
};

}

WorkbookSheetReader::Result WorkbookSheetReader::Read(const QString &file, qsizetype maxColumns, QString &sheetName,
                                                       const Visit &visit, qint64 &row, WorkProgress *progress,
                                                       QString *problem, qsizetype keptStringBytes)
{
    row = 0;
    QString why;
    const auto refuse = [&](Result result, const QString &reason) {
        if (problem)
            *problem = reason;
        return result;
    };
    ZipArchive zip(file);
    if (!zip.IsOpen())
        return refuse(cDamaged, cDamagedText);
    QByteArray workbook;
    QByteArray relationships;
    for (const auto &[part, out] : {std::pair<const char *, QByteArray *>{"xl/workbook.xml", &workbook},
                                    std::pair<const char *, QByteArray *>{"xl/_rels/workbook.xml.rels", &relationships}}) {
        const ZipArchive::Result result = zip.ReadWhole(QByteArray(part), cMaxSmallPartBytes, *out);
        if (result == ZipArchive::cTooLarge)
            return refuse(cDamaged, TooLarge(part, cMaxSmallPartBytes));
        if (result != ZipArchive::cEnd)
            return refuse(cDamaged, cDamagedText);
    }
    QString sheetId;
    if (!FirstSheet(workbook, sheetName, sheetId))
        return refuse(cDamaged, cDamagedText);
    const QByteArray sheetPart = SheetPart(relationships, sheetId);
    workbook.clear();
    relationships.clear();
    SharedStrings shared(keptStringBytes);
    if (zip.Contains("xl/sharedStrings.xml") && !shared.Read(zip, cMaxSheetRows * maxColumns, why))
        return refuse(cDamaged, why);

    std::vector<QByteArray> cells(static_cast<size_t>(maxColumns));
    std::vector<QByteArrayView> fields(static_cast<size_t>(maxColumns));
    qsizetype columns = 0;
    int column = -1;
    bool sharedString = false;
    bool phonetic = false;
    bool complete = false;
    TagStream sheet(zip, sheetPart.constData(), cMaxSheetBytes);
    Tag tag;
    QByteArrayView text;
    while (sheet.Next(tag, text)) {
        if (tag.mKind == Name::cRow && !tag.mEnd) {
            const qint64 stated = Attribute(tag.mAttributes, "r").toLongLong();
            const qint64 expected = row + 1;
            row = expected;
            if (stated != 0 && stated != expected)
                return cRowGap;
            if (expected > cMaxSheetRows)
                return refuse(cTooManyRows, QStringLiteral("1シートに入るのは %1 行までです。").arg(cMaxSheetRows));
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
            if (progress && (row & 0x3FFF) == 2 && !progress->Step(row, 0))
                return cCancelled;
        } else if (tag.mKind == Name::cCell && !tag.mEnd) {
            const int stated = ColumnOf(Attribute(tag.mAttributes, "r"));
            column = stated < 0 ? int(columns) : stated;
            sharedString = Attribute(tag.mAttributes, "t") == "s";
            if (column >= maxColumns)
                return cTooManyColumns;
            cells[size_t(column)].resize(0);
            // An empty cell still takes its place in the row.
            columns = std::max<qsizetype>(columns, column + 1);
            if (tag.mEmpty)
                column = -1;
        } else if (tag.mKind == Name::cCell) {
            if (sharedString && column >= 0) {
                QByteArray &cell = cells[size_t(column)];
                bool ok = false;
                const qint64 index = cell.toLongLong(&ok);
                cell = ok ? shared.At(index).toByteArray() : QByteArray();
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
    if (!sheet.Problem().isEmpty())
        return refuse(cDamaged, sheet.Problem());
    if (sheet.Broken() || !complete)
        return cTruncated;
    return cRead;
}

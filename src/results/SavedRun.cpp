#include "SavedRun.h"

#include "ResultListModel.h"
#include "acquisition/AcquisitionSettings.h"
#include "platform/AtomicWriter.h"
#include "platform/WorkProgress.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>

#include <array>
#include <cerrno>
#include <cmath>

namespace {

// Longer than any field of the list: enough to show what stood there.
constexpr qsizetype cShownFieldLength = 24;
constexpr qint64 cReadBlockBytes = 64 * 1024;

// The lines of a text as it is read, block by block: a line ends with CR (the spreadsheet text),
// CR LF (comma-separated) or LF (either, saved again elsewhere). Holds one block and one line.
class LineReader
{
public:
    enum Result { cLine, cEnd, cTooLong, cFailed };

    explicit LineReader(QFile &in) : mIn(in) {}

    // The next line without its end, valid until the next call; cut when the text ended before
    // the line's end.
    Result Next(QByteArrayView &line, bool &cut)
    {
        cut = false;
        while (true) {
            const QByteArrayView pending = QByteArrayView(mBuffer).sliced(mPos);
            qsizetype end = 0;
            while (end < pending.size() && pending.at(end) != '\r' && pending.at(end) != '\n')
                ++end;
            // A CR at the end of the block may be the first half of CR LF.
            const bool complete = end < pending.size() && (pending.at(end) == '\n' || end + 1 < pending.size() || mAtEnd);
            if (end > SavedRun::cMaxLineBytes)
                return cTooLong;
            if (complete) {
                line = pending.first(end);
                mPos += end + (pending.at(end) == '\r' && end + 1 < pending.size() && pending.at(end + 1) == '\n' ? 2 : 1);
                return cLine;
            }
            if (mAtEnd) {
                if (pending.isEmpty())
                    return cEnd;
                line = pending;
                mPos = mBuffer.size();
                cut = true;
                return cLine;
            }
            if (!fill())
                return cFailed;
        }
    }

private:
    bool fill()
    {
        mBuffer.remove(0, mPos);
        mPos = 0;
        const QByteArray block = mIn.read(cReadBlockBytes);
        if (block.isEmpty()) {
            if (mIn.error() != QFileDevice::NoError)
                return false;
            mAtEnd = true;
        }
        mBuffer += block;
        return true;
    }

    QFile &mIn;
    QByteArray mBuffer;
    qsizetype mPos = 0;
    bool mAtEnd = false;
};

bool IsDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Seconds as the list writes them: "12.345", ".012", "0.012" or "12".
bool IsPlainDecimal(QByteArrayView text)
{
    const qsizetype point = text.indexOf('.');
    const QByteArrayView whole = point < 0 ? text : text.first(point);
    const QByteArrayView fraction = point < 0 ? QByteArrayView() : text.sliced(point + 1);
    return (whole.isEmpty() || IsDigits(whole)) && (point < 0 || IsDigits(fraction)) && !(whole.isEmpty() && point < 0);
}

QString Shown(QByteArrayView field)
{
    QString text = QString::fromUtf8(field.first(std::min(field.size(), cShownFieldLength)));
    if (field.size() > cShownFieldLength)
        text += QStringLiteral("…");
    return text;
}

// The fields of one line: split at TABs, or as RFC 4180 comma-separated values with quotes.
// Quoted fields are unquoted into storage, which must outlive the views.
qsizetype SplitLine(QByteArrayView line, char separator, std::array<QByteArrayView, 6> &fields,
                    std::array<QByteArray, 6> &storage)
{
    qsizetype count = 0;
    qsizetype pos = 0;
    while (count < qsizetype(fields.size())) {
        if (separator == ',' && pos < line.size() && line.at(pos) == '"') {
            QByteArray &field = storage[size_t(count)];
            field.clear();
            qsizetype i = pos + 1;
            bool closed = false;
            while (i < line.size()) {
                if (line.at(i) == '"') {
                    if (i + 1 < line.size() && line.at(i + 1) == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                field += line.at(i++);
            }
            // An unclosed quote or text after the closing one is no field of ours.
            if (!closed || (i < line.size() && line.at(i) != separator))
                return -1;
            fields[size_t(count++)] = field;
            if (i >= line.size())
                return count;
            pos = i + 1;
            continue;
        }
        const qsizetype end = line.indexOf(separator, pos);
        if (end < 0) {
            fields[size_t(count++)] = line.sliced(pos);
            return count;
        }
        fields[size_t(count++)] = line.sliced(pos, end - pos);
        pos = end + 1;
    }
    return count + 1;   // more fields than any line of ours has
}

}

bool SavedRun::HasListColumns(const QByteArrayView *fields, qsizetype count)
{
    // The spreadsheet text ends every field with a TAB, so its lines have an empty fifth field.
    return count == ResultListModel::cColumnCount
        || (count == ResultListModel::cColumnCount + 1 && fields[ResultListModel::cColumnCount].isEmpty());
}

bool SavedRun::CheckHeading(const QByteArrayView *fields, qsizetype count)
{
    bool heading = HasListColumns(fields, count);
    for (qsizetype c = 0; c < ResultListModel::cColumnCount && heading; ++c)
        heading = fields[c] == QByteArrayView(ResultListModel::cHeadings[size_t(c)]);
    if (!heading)
        Fail(1, QStringLiteral("見出しが「#, Dec, Hex, Time (s)」ではありません。Marnook で書き出したファイルを選んで下さい。"));
    return heading;
}

SavedRun SavedRun::Read(const QString &file, WorkProgress *progress)
{
    QFile in(file);
    errno = 0;
    if (!in.open(QIODevice::ReadOnly)) {
        SavedRun run;
        run.Refuse(ReadFailure(in, errno));
        return run;
    }
    const QByteArray head = in.peek(4);
    if (head == QByteArrayView("PK\x03\x04", 4)) {
        in.close();
        return ReadWorkbook(file, progress);
    }
    return ReadText(file, in, progress);
}

bool SavedRun::GoOn(WorkProgress *progress, qint64 done, qint64 total)
{
    if (!progress || (mData.UBound() & 0x3FFF) != 1 || progress->Step(done, total))
        return true;
    Refuse(WorkProgress::CancelledText());
    return false;
}

SavedRun SavedRun::ReadText(const QString &file, QFile &in, WorkProgress *progress)
{
    SavedRun run;
    LineReader lines(in);
    std::array<QByteArrayView, 6> fields;
    std::array<QByteArray, 6> storage;
    char separator = '\t';
    qint64 line = 0;
    // Blank lines are allowed at the end only; a text of blank lines alone is empty.
    qint64 blankLine = 0;
    bool blankStart = false;
    QByteArrayView content;
    bool cut = false;
    while (true) {
        errno = 0;
        const LineReader::Result got = lines.Next(content, cut);
        if (got == LineReader::cEnd)
            break;
        if (got == LineReader::cFailed) {
            run.Refuse(ReadFailure(in, errno));
            return run;
        }
        ++line;
        if (got == LineReader::cTooLong) {
            run.Fail(line, QStringLiteral("行が長すぎます（%1 バイトを超えています）。").arg(cMaxLineBytes));
            return run;
        }
        if (line > cMaxLines) {
            run.Fail(line, QStringLiteral("開けるのは %1 行（見出しと %2 行のデータ）までです。").arg(cMaxLines).arg(cMaxLines - 1));
            return run;
        }
        if (line == 1 && content.startsWith("\xEF\xBB\xBF"))
            content = content.sliced(3);   // a byte-order mark, as some programs write, is no heading
        if (line == 1 || blankStart) {
            blankStart = content.trimmed().isEmpty();
            if (blankStart)
                continue;
            if (line > 1) {
                run.CheckHeading(fields.data(), 0);
                return run;
            }
            separator = content.contains('\t') ? '\t' : ',';
            if (!run.CheckHeading(fields.data(), SplitLine(content, separator, fields, storage)))
                return run;
            continue;
        }
        if (cut) {
            // What a writer killed in the middle of a row leaves: every whole row is taken.
            run.mNotice = QStringLiteral("最後の行（%1行目）は途中で切れていたため、読み込みませんでした。").arg(line);
            break;
        }
        if (content.isEmpty()) {
            if (!blankLine)
                blankLine = line;
            continue;
        }
        if (blankLine) {
            run.Fail(blankLine, QStringLiteral("空の行です。"));
            return run;
        }
        const qsizetype count = SplitLine(content, separator, fields, storage);
        if (count < 0) {
            run.Fail(line, QStringLiteral("引用符が閉じていません。"));
            return run;
        }
        if (!run.AppendRow(line, fields.data(), count, false) || !run.GoOn(progress, in.pos(), in.size()))
            return run;
    }
    if (line == 0 || blankStart) {
        run.Fail(1, QStringLiteral("ファイルが空です。"));
        return run;
    }
    run.Finish(TargetFromFileName(file));
    return run;
}

bool SavedRun::AppendRow(qint64 line, const QByteArrayView *fields, qsizetype count, bool anyNumberNotation)
{
    if (!HasListColumns(fields, count)) {
        Fail(line, QStringLiteral("列の数が 4 ではありません。"));
        return false;
    }
    const QByteArrayView number = fields[0];
    const QByteArrayView dec = fields[1];
    const QByteArrayView hex = fields[2];
    const QByteArrayView seconds = fields[3];
    const qint64 expected = mData.UBound() + 1;

    bool ok = IsDigits(number) && number.size() <= 18;
    if (!ok || number.toLongLong() != expected) {
        Fail(line, QStringLiteral("「#」が %1 ではありません（「%2」）。").arg(expected).arg(Shown(number)));
        return false;
    }
    const int value = IsDigits(dec) && dec.size() <= 3 ? int(dec.toInt()) : -1;
    if (value < 0 || value > 255) {
        Fail(line, QStringLiteral("「Dec」が 0〜255 の整数ではありません（「%1」）。").arg(Shown(dec)));
        return false;
    }
    const int high = hex.size() == 2 ? HexDigit(hex.at(0)) : -1;
    const int low = hex.size() == 2 ? HexDigit(hex.at(1)) : -1;
    if (high < 0 || low < 0 || high * 16 + low != value) {
        Fail(line, QStringLiteral("「Hex」が「Dec」の値 %1 の16進数ではありません（「%2」）。").arg(value).arg(Shown(hex)));
        return false;
    }
    double s = -1.0;
    if (anyNumberNotation || IsPlainDecimal(seconds))
        s = seconds.toDouble(&ok);
    // Seconds that are a number but no number of microseconds (1e305) would give a sample with an
    // infinite time.
    if (!ok || !std::isfinite(s * 1000000.0) || s < 0.0) {
        Fail(line, QStringLiteral("「Time (s)」が 0 以上の秒数ではありません（「%1」）。").arg(Shown(seconds)));
        return false;
    }
    mData.Append(ADINDataClass(quint8(value), std::round(s * 1000000.0)));
    return true;
}

void SavedRun::Refuse(const QString &why)
{
    mData.Clear();
    mError = why;
}

void SavedRun::Fail(qint64 line, const QString &why)
{
    Refuse(QStringLiteral("%1行目を読めませんでした。").arg(line) + why);
}

QString SavedRun::ReadFailure(const QFile &in, int error)
{
    return QStringLiteral("ファイルを読めませんでした。（") + AtomicWriter::FileReason(in, error) + QStringLiteral("）");
}

void SavedRun::Finish(const QString &targetName)
{
    mTargetName = targetName;
    const int row = AcquisitionSettings::FindTargetRow(targetName);
    mMaxValue = row < 0 ? 255 : AcquisitionSettings::TargetRowRequest(row, QString()).mMaxValue;
    // A renamed file must not put values beyond the canvas.
    for (qint64 i = 1; i <= mData.UBound() && mMaxValue < 255; ++i)
        if (mData[i].mValue > mMaxValue)
            mMaxValue = 255;
}

QString SavedRun::TargetFromFileName(const QString &file)
{
    static const QRegularExpression cCounter(QStringLiteral(" [0-9]{3,}$"));
    QString name = QFileInfo(file).completeBaseName();
    name.remove(cCounter);
    return name;
}

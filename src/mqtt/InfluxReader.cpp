/*
 * Parses a payload of line protocol into records, all or nothing. Parse checks the size, cuts the
 * payload at line ends and gives each line to a LineReader of its own, which walks measurement,
 * tags, fields and timestamp in that order with one shared position. The first step that fails
 * leaves its reason in mProblem, and Parse puts the line number before it and returns no records.
 */
#include "InfluxReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Reads one line; every step moves mAt forward and stops at the first thing that does not read.
class LineReader
{
public:
    explicit LineReader(QByteArrayView line)
        : mLine(line)
    {
    }

    bool Read(InfluxReader::Record &record)
    {
        // An equal sign needs no escape in a measurement, so nothing is forbidden here. Name also
        // succeeds on no characters at all, hence the separate test for empty.
        if (!Name(record.mMeasurement, ", ", "") || record.mMeasurement.isEmpty())
            return Fail(QStringLiteral("測定名がありません"));
        while (Peek() == ',') {
            ++mAt;
            QByteArray key;
            QByteArray value;
            // Name returns true at the end of the line too, so the equal sign itself must still be
            // checked.
            if (!Name(key, "=", ", ") || key.isEmpty() || Peek() != '=')
                return Fail(QStringLiteral("タグの名前が読めません"));
            ++mAt;
            if (!Name(value, ", ", "=") || value.isEmpty())
                return Fail(QStringLiteral("タグ「%1」の値が読めません").arg(QString::fromUtf8(key)));
            for (const auto &tag : std::as_const(record.mTags)) {
                if (tag.first == key)
                    return Fail(QStringLiteral("タグ「%1」が二つあります").arg(QString::fromUtf8(key)));
            }
            if (record.mTags.size() == InfluxReader::cMaxTags)
                return Fail(QStringLiteral("タグが多すぎます"));
            record.mTags.append({key, value});
        }
        if (Peek() != ' ')
            return Fail(QStringLiteral("測定名の後に空白がありません"));
        ++mAt;
        // Runs at least once: a line without a field does not read.
        while (true) {
            InfluxReader::Field field;
            if (!Name(field.mKey, "=", ", ") || field.mKey.isEmpty() || Peek() != '=')
                return Fail(QStringLiteral("フィールドの名前が読めません"));
            ++mAt;
            // Value has already set the problem, more exactly than could be done here.
            if (!Value(field))
                return false;
            for (const InfluxReader::Field &other : std::as_const(record.mFields)) {
                if (other.mKey == field.mKey)
                    return Fail(QStringLiteral("フィールド「%1」が二つあります").arg(QString::fromUtf8(field.mKey)));
            }
            if (record.mFields.size() == InfluxReader::cMaxFields)
                return Fail(QStringLiteral("フィールドが多すぎます"));
            record.mFields.append(field);
            if (Peek() != ',')
                break;
            ++mAt;
        }
        if (Peek() != ' ')
            return Fail(QStringLiteral("フィールドの後に時刻がありません"));
        ++mAt;
        // Everything left must be the number: from_chars skips no leading space, and stop != end
        // refuses anything after the digits. A time beyond 64 bits comes back as an error in ec.
        const QByteArrayView time = mLine.sliced(mAt);
        const char *end = time.data() + time.size();
        const auto [stop, ec] = std::from_chars(time.data(), end, record.mNs);
        if (time.isEmpty() || ec != std::errc() || stop != end)
            return Fail(QStringLiteral("時刻「%1」がナノ秒の整数ではありません").arg(Shown(time)));
        return true;
    }

    QString mProblem;

private:
    // The zero at the end of the line equals none of the characters callers compare with, so a
    // line that breaks off fails their checks without a bounds test of their own.
    char Peek() const { return mAt < mLine.size() ? mLine[mAt] : '\0'; }

    bool Fail(const QString &problem)
    {
        mProblem = problem;
        return false;
    }

    static QString Shown(QByteArrayView text) { return QString::fromUtf8(text.first(std::min<qsizetype>(40, text.size()))); }

    // A name up to an unescaped character of stops or the end; a backslash escapes a comma, a
    // space, an equal sign or itself, and an unescaped character of forbidden ends the line's
    // reading.
    bool Name(QByteArray &out, const char *stops, const char *forbidden)
    {
        while (mAt < mLine.size()) {
            const char c = mLine[mAt];
            // strchr also finds the terminator of its string, so a zero byte would otherwise pass
            // for a stop character.
            if (c == '\0')
                return false;
            if (std::strchr(stops, c) != nullptr)
                break;
            if (std::strchr(forbidden, c) != nullptr)
                return false;
            if (c == '\\') {
                // A backslash as the last byte gets a zero here and is refused, so mAt never steps
                // past the end.
                const char next = mAt + 1 < mLine.size() ? mLine[mAt + 1] : '\0';
                if (next != ',' && next != ' ' && next != '=' && next != '\\')
                    return false;
                out += next;
                mAt += 2;
            } else {
                out += c;
                ++mAt;
            }
            // Counts the bytes after unescaping: "a\,b" is three. A name of exactly cMaxKeyBytes
            // still passes.
            if (out.size() > InfluxReader::cMaxKeyBytes)
                return false;
        }
        return true;
    }

    // The first character tells a string, a last "i" an integer; whatever else is left must read
    // as a float. On success mAt stands just behind the value, where Read expects a comma or a
    // space.
    bool Value(InfluxReader::Field &field)
    {
        if (Peek() == '"') {
            ++mAt;
            QByteArray text;
            // Commas, spaces and equal signs are plain text between the quotes; only a quote and a
            // backslash are escaped here.
            while (true) {
                if (mAt >= mLine.size())
                    return Fail(QStringLiteral("文字列の \" が閉じていません"));
                const char c = mLine[mAt];
                if (c == '"')
                    break;
                if (c == '\\') {
                    const char next = mAt + 1 < mLine.size() ? mLine[mAt + 1] : '\0';
                    if (next != '"' && next != '\\')
                        return Fail(QStringLiteral("文字列に読めない \\ があります"));
                    text += next;
                    mAt += 2;
                } else {
                    text += c;
                    ++mAt;
                }
                if (text.size() > InfluxReader::cMaxStringBytes)
                    return Fail(QStringLiteral("文字列が長すぎます"));
            }
            ++mAt;
            field.mType = InfluxReader::FieldType::String;
            field.mString = QString::fromUtf8(text);
            return true;
        }
        const qsizetype start = mAt;
        while (mAt < mLine.size() && mLine[mAt] != ',' && mLine[mAt] != ' ')
            ++mAt;
        const QByteArrayView text = mLine.sliced(start, mAt - start);
        const QString key = QString::fromUtf8(field.mKey);
        if (text.isEmpty())
            return Fail(QStringLiteral("フィールド「%1」に値がありません").arg(key));
        if (text.back() == 'i') {
            const QByteArrayView digits = text.chopped(1);
            const char *end = digits.data() + digits.size();
            // Reads "17i" as 17; "1.5i" stops at the point and "9223372036854775808i" is out of
            // range, so both fail.
            const auto [stop, ec] = std::from_chars(digits.data(), end, field.mInteger);
            if (digits.isEmpty() || ec != std::errc() || stop != end)
                return Fail(QStringLiteral("フィールド「%1」の値「%2」が整数ではありません").arg(key, Shown(text)));
            field.mType = InfluxReader::FieldType::Integer;
            return true;
        }
        // Digits, a point and an exponent only: no "inf", "nan", booleans or hexadecimal.
        for (const char c : text) {
            if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
                return Fail(QStringLiteral("フィールド「%1」の値「%2」が数ではありません").arg(key, Shown(text)));
        }
        const char *end = text.data() + text.size();
        const auto [stop, ec] = std::from_chars(text.data(), end, field.mFloat);
        // Some texts pass the character test and fail here: "1e999" is out of range, "1-2" stops
        // after the 1, and from_chars takes no leading plus, though "1e+5" reads.
        if (ec != std::errc() || stop != end || !std::isfinite(field.mFloat))
            return Fail(QStringLiteral("フィールド「%1」の値「%2」が数ではありません").arg(key, Shown(text)));
        field.mType = InfluxReader::FieldType::Float;
        return true;
    }

    QByteArrayView mLine;
    qsizetype mAt = 0;
};

}

QList<InfluxReader::Record> InfluxReader::Parse(QByteArrayView payload, QString &error)
{
    error.clear();
    if (payload.size() > cMaxPayloadBytes) {
        error = QStringLiteral("%1 バイトは多すぎます（%2 バイトまで）").arg(payload.size()).arg(cMaxPayloadBytes);
        return {};
    }
    if (payload.isEmpty()) {
        error = QStringLiteral("空です");
        return {};
    }
    QList<Record> records;
    qsizetype at = 0;
    qsizetype number = 0;
    while (at < payload.size()) {
        // Lines are cut before quotes are looked at, so a line end inside a string splits it and
        // the first part fails as unclosed.
        qsizetype end = payload.indexOf('\n', at);
        if (end < 0)
            end = payload.size();
        ++number;
        // Tested before the line is read, so the work stops at the limit however much payload
        // follows.
        if (number > cMaxLines) {
            error = QStringLiteral("行が多すぎます（%1 行まで）").arg(cMaxLines);
            return {};
        }
        const QByteArrayView line = payload.sliced(at, end - at);
        Record record;
        LineReader reader(line);
        // Read runs only on a line that is neither empty nor holds a CR, so a CR is refused even
        // inside a string.
        if (line.isEmpty() || line.contains('\r') || !reader.Read(record)) {
            const QString problem = line.isEmpty() ? QStringLiteral("空の行です")
                : line.contains('\r')              ? QStringLiteral("行に CR があります")
                                                   : reader.mProblem;
            error = QStringLiteral("%1 行目: %2").arg(number).arg(problem.isEmpty() ? QStringLiteral("読めません") : problem);
            return {};
        }
        records.append(record);
        // After a last line end this equals the payload's size and the loop ends; a second line
        // end there would still be read as an empty line and refuse the payload.
        at = end + 1;
    }
    return records;
}

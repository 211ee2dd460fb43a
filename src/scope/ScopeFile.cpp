/*
 * Writes scope runs as tables and reads them back, as separated text or as an Excel workbook.
 * Headings() sets the column order that both kinds of output follow, and the Loader takes the same
 * order apart again when reading. Read() first hands single-target lists to SavedRun; for other
 * files it feeds the Loader its heading once, then the rows in order, and calls Finish() last to
 * move the run out. The conversion of a channel is not stored as such, so the Loader works it out
 * again from raw and converted values. AppendHeading() and AppendCycle() let a caller write the
 * same table one cycle at a time.
 */
#include "ScopeFile.h"

#include "ScopeStatistics.h"

#include "results/CsvRecord.h"
#include "results/ExcelWritterExtension.h"
#include "results/ExportFormat.h"
#include "results/NumberPattern.h"
#include "results/ResultListModel.h"
#include "results/SavedRun.h"
#include "results/WorkbookSheetReader.h"
#include "acquisition/AcquisitionSettings.h"
#include "platform/AtomicWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <array>
#include <cerrno>
#include <cmath>
#include <functional>
#include <optional>

namespace {

// These texts are both written and compared when reading. After a change here, files saved with
// the former text are no longer recognised.
const QString cMarker = QStringLiteral("Marker");
const QString cMarkerKind = QStringLiteral("Marker kind");
const QString cNumberHeading = QStringLiteral("#");
const QString cTimeHeading = QStringLiteral("Time (s)");
// Save() gathers text until it holds at least this much, or the last row, before it writes.
constexpr qsizetype cBlockBytes = 64 * 1024;
// "#", "Time (s)", three columns per channel, "Marker", "Marker kind", and room for a trailing
// empty field.
constexpr qsizetype cMaxColumns = 2 + 3 * ScopeChannel::cMaxChannels + 3;

// A quoting style wraps a special text in quotes and doubles the quotes inside: a"b becomes
// "a""b". Without quoting, separators and line breaks turn into blanks, since they would split the
// row, and quotes stay as they are.
void appendText(QByteArray &out, const ScopeFile::Style &style, const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const bool special = bytes.contains(style.mSeparator) || bytes.contains('"') || bytes.contains('\r') || bytes.contains('\n');
    if (!special) {
        out += bytes;
    } else if (style.mQuote) {
        out += '"';
        out += bytes.replace('"', "\"\"");
        out += '"';
    } else {
        for (char &c : bytes)
            if (c == style.mSeparator || c == '\r' || c == '\n')
                c = ' ';
        out += bytes;
    }
}

void appendSeconds(QByteArray &out, double micros)
{
    // Times are kept in microseconds and written in seconds: 1500000 is 1.5 s.
    NumberPattern::AppendThreePlaces(out, micros / 1e6, true);
}

// One channel's answer in a row. When mTaken is false the answer was lost, and its fields are
// written empty.
struct Reading
{
    bool mTaken = false;
    quint8 mValue = 0;
    double mMicros = 0.0;
};

// The fields of one row after "#": its time, each channel's and the markers' notes.
void appendFields(QByteArray &out, const ScopeFile::Style &style, const QList<ScopeChannel> &channels, bool timesEach,
                  qint64 number, double rowMicros, const std::function<Reading(int)> &reading, const QString *notes,
                  const QString *kinds = nullptr)
{
    // The order of fields from here on must stay that of Headings(): number, row time, then per
    // channel raw value, own time and converted value, then the markers.
    out += QByteArray::number(number);
    out += style.mSeparator;
    appendSeconds(out, rowMicros);
    for (qsizetype c = 0; c < channels.size(); ++c) {
        const ScopeChannel &channel = channels.at(c);
        const Reading r = reading(int(c));
        // Separators are written even for a lost answer, so the row keeps its number of columns.
        // Loader::Row reads the empty "Dec" field as not taken.
        out += style.mSeparator;
        if (r.mTaken)
            out += QByteArray::number(r.mValue);
        if (timesEach) {
            out += style.mSeparator;
            if (r.mTaken)
                appendSeconds(out, r.mMicros);
        }
        if (channel.HasShownColumn()) {
            out += style.mSeparator;
            if (r.mTaken)
                out += ScopeChannel::NumberText(channel.Converted(r.mValue)).toUtf8();
        }
    }
    // A null pointer leaves its column out, whereas an empty text still writes an empty field. The
    // caller has to pass the pointers that match the heading it wrote.
    for (const QString *text : {notes, kinds}) {
        if (text) {
            out += style.mSeparator;
            appendText(out, style, *text);
        }
    }
    out += style.mLineEnd;
}

// The notes and kinds of the markers on a row, one marker a line.
struct RowMarkers
{
    QString mNotes;
    QString mKinds;
};

// next is the caller's place in the marker list and is moved on here, so a walk through all rows
// passes the markers once. Rows have to be asked for in ascending order, and the markers must be
// sorted by row. With markers on rows 3, 3 and 7, row 3 gives two lines and leaves next at 2,
// ready for row 7.
RowMarkers markersOfRow(const ScopeRun &run, qint64 row, qsizetype &next)
{
    QStringList notes;
    QStringList kinds;
    const QList<ScopeMarker> &markers = run.Markers();
    while (next < markers.size() && markers.at(next).mRow < row)
        ++next;
    for (; next < markers.size() && markers.at(next).mRow == row; ++next) {
        notes << markers.at(next).mNote;
        kinds << ScopeMarker::KindName(markers.at(next).mKind);
    }
    // Notes and kinds are joined in step, so line n of one belongs to line n of the other.
    // addMarkers() pairs them again by that position.
    return {notes.join(u'\n'), kinds.join(u'\n')};
}

Reading runReading(const ScopeRun &run, qint64 row, int c)
{
    const ScopeSamples &s = run.Samples(c);
    return {s.Taken(row), s.Value(row), s.Time(row)};
}

// Builds a run from a file's heading and rows, whichever way they were read.
class Loader
{
public:
    // The setup is the one in use now. channelOf() takes from it what a file does not hold, such
    // as the colour.
    explicit Loader(const QList<ScopeChannel> &setup) : mSetup(setup) {}

    // Must succeed once before the first Row(), as it finds the columns and resets the run. On
    // false, the reason is in mError.
    bool Heading(const QByteArrayView *cells, qsizetype count);
    bool Row(qint64 line, const QByteArrayView *cells, qsizetype count);
    void Finish(ScopeRun &run);
    bool HasRows() const { return mRun.RowCount() > 0; }

    QString mError;
    // Set for workbooks before reading, so that Row() fills up short rows instead of refusing
    // them.
    bool mEmptyEndsLeftOut = false;

private:
    // Where a channel's columns lie and what its rows have shown so far. An index of -1 means that
    // the file lacks that column.
    struct FileChannel
    {
        AcquisitionTarget mTarget;
        qsizetype mDec = -1;
        qsizetype mTime = -1;
        qsizetype mConverted = -1;
        QString mName;
        QString mUnit;
        // The raw values furthest apart and what they were converted to: the conversion again.
        std::optional<std::pair<quint8, double>> mLow;
        std::optional<std::pair<quint8, double>> mHigh;
        // The time of this channel's previous row. Each channel is checked against its own times,
        // not those of its neighbours.
        double mLastMicros = 0.0;
    };

    // Returns false so that a caller can set the message and leave in one statement.
    bool fail(qint64 line, const QString &why)
    {
        mError = QStringLiteral("%1行目を読めませんでした。").arg(line) + why;
        return false;
    }
    bool seconds(QByteArrayView field, double &micros) const
    {
        bool ok = false;
        const double s = field.toDouble(&ok);
        // Rounding to whole microseconds removes the binary remainder of the decimal text, so that
        // equal times in the file stay equal. A negative or non-finite time is refused below.
        micros = std::round(s * 1e6);
        return ok && std::isfinite(micros) && s >= 0.0;
    }
    ScopeChannel channelOf(int c) const;
    // The markers of a row from its "Marker" field and its "Marker kind" field (empty in files
    // that did not keep kinds).
    void addMarkers(qint64 row, const QString &notes, const QString &kinds);
    void addMarker(const ScopeMarker &marker);

    QList<ScopeChannel> mSetup;
    std::vector<FileChannel> mChannels;
    qsizetype mColumns = 0;
    qsizetype mMarker = -1;
    qsizetype mMarkerKind = -1;
    ScopeRun mRun;
    // Buffers for one row, sized by Heading() to one entry per channel and used again by the next
    // row.
    std::vector<std::pair<bool, quint8>> mValues;
    std::vector<double> mTimes;
    std::vector<QByteArrayView> mPadded;
};

// Cuts a field to 24 bytes for a message, so that a long cell does not flood it.
QString shown(QByteArrayView field)
{
    QString text = QString::fromUtf8(field.first(std::min<qsizetype>(field.size(), 24)));
    return field.size() > 24 ? text + QStringLiteral("…") : text;
}

bool Loader::Heading(const QByteArrayView *cells, qsizetype count)
{
    // Empty fields at the end, as a trailing separator leaves them, do not count as columns.
    while (count > 0 && cells[count - 1].isEmpty())
        --count;
    if (count < 3 || cells[0] != cNumberHeading.toUtf8() || cells[1] != cTimeHeading.toUtf8())
        return fail(1, QStringLiteral("見出しが「#, Time (s), <取得データ> Dec, ...」ではありません。Marnook で保存したファイルを選んで下さい。"));
    // The first group is greedy, so the last " [" parts name and unit: "Flow [a] [l/min]" gives
    // the name "Flow [a]" and the unit "l/min".
    static const QRegularExpression cConverted(QStringLiteral("^(.*) \\[(.*)\\]$"));
    for (qsizetype i = 2; i < count; ++i) {
        const QString heading = QString::fromUtf8(cells[i]);
        // The marker column is accepted as the last one, or as the last but one with the kinds
        // behind it. Anywhere else "Marker" reaches the test for " Dec" and is refused.
        if (heading == cMarker && i == count - 1) {
            mMarker = i;
            break;
        }
        if (heading == cMarker && i == count - 2 && QString::fromUtf8(cells[i + 1]) == cMarkerKind) {
            mMarker = i;
            mMarkerKind = i + 1;
            break;
        }
        if (!heading.endsWith(QStringLiteral(" Dec")))
            return fail(1, QStringLiteral("見出し「%1」は読めません。").arg(heading));
        if (mChannels.size() >= size_t(ScopeChannel::cMaxChannels))
            return fail(1, QStringLiteral("チャンネルは %1 個までです。").arg(ScopeChannel::cMaxChannels));
        FileChannel channel;
        // Removes " Dec", four characters. The rest is the target's name, which must also begin
        // the heading of the channel's own time column.
        const QString target = heading.chopped(4);
        if (!AcquisitionSettings::TargetOfName(target, QStringLiteral("0x0530"), channel.mTarget))
            return fail(1, QStringLiteral("見出し「%1」の取得データがわかりません。").arg(heading));
        // Keeps the name as the file spells it. channelOf() compares it with the setup, and a
        // later save writes it into the headings again.
        channel.mTarget.mName = target;
        channel.mDec = i;
        // The optional columns are consumed here by moving i on. For "A Dec", "A Time (s)", "Temp
        // [C]" they get i + 1 and i + 2, and the loop goes on behind them with the next channel.
        if (i + 1 < count && QString::fromUtf8(cells[i + 1]) == target + u' ' + cTimeHeading)
            channel.mTime = ++i;
        if (i + 1 < count) {
            const QRegularExpressionMatch converted = cConverted.match(QString::fromUtf8(cells[i + 1]));
            if (converted.hasMatch()) {
                channel.mConverted = ++i;
                channel.mName = converted.captured(1);
                channel.mUnit = converted.captured(2);
            }
        }
        mChannels.push_back(channel);
    }
    if (mChannels.empty())
        return fail(1, QStringLiteral("チャンネルの列がありません。"));
    // Counts the marker columns too, although the loop stopped at them. Row() compares each line
    // with this number.
    mColumns = count;
    QList<ScopeChannel> channels;
    for (int c = 0; c < int(mChannels.size()); ++c)
        channels << ScopeChannel::OfTarget(mChannels[size_t(c)].mTarget, c);
    // Provisional channels, enough to collect samples. Their conversions are known after the last
    // row, and Finish() then replaces them.
    mRun.Reset(channels);
    mValues.resize(mChannels.size());
    mTimes.resize(mChannels.size());
    return true;
}

// Checks one line in full before the run gets it, so a refused line adds neither samples nor
// markers. line is the number shown in messages, while the row's place in the run comes from the
// count of rows so far.
bool Loader::Row(qint64 line, const QByteArrayView *cells, qsizetype count)
{
    while (count > mColumns && cells[count - 1].isEmpty())
        --count;
    // A workbook leaves out a row's empty cells at its end: the last channel's lost answer too.
    if (mEmptyEndsLeftOut && count < mColumns) {
        // The views are copied and the missing ones added as empty views, so the code below can
        // index every column.
        mPadded.assign(cells, cells + count);
        mPadded.resize(size_t(mColumns));
        cells = mPadded.data();
        count = mColumns;
    }
    // Empty marker fields at the end of a line may be left out.
    if (count != mColumns && !(count < mColumns && mMarker >= 0 && count >= mMarker))
        return fail(line, QStringLiteral("列の数が %1 ではありません。").arg(mColumns));
    // Numbers run from 1 without gaps, which reveals lost or reordered lines. After 41 rows the
    // next must be 42.
    const qint64 expected = mRun.RowCount() + 1;
    bool ok = false;
    if (cells[0].toLongLong(&ok) != expected || !ok)
        return fail(line, QStringLiteral("「#」が %1 ではありません（「%2」）。").arg(expected).arg(shown(cells[0])));
    double rowMicros = 0.0;
    if (!seconds(cells[1], rowMicros))
        return fail(line, QStringLiteral("「Time (s)」が 0 以上の秒数ではありません（「%1」）。").arg(shown(cells[1])));
    for (size_t c = 0; c < mChannels.size(); ++c) {
        FileChannel &channel = mChannels[c];
        const QByteArrayView dec = cells[channel.mDec];
        // The row's time stands in where the channel has no time column of its own or its answer
        // was lost.
        double micros = rowMicros;
        if (dec.isEmpty()) {
            mValues[c] = {false, 0};
        } else {
            // Read as a floating number so that "12.0" passes as 12, while "12.5" and "256" are
            // refused. Not-a-number fails as well, since it is unequal to its own floor.
            const double value = dec.toDouble(&ok);
            if (!ok || value < 0.0 || value > 255.0 || value != std::floor(value))
                return fail(line, QStringLiteral("「%1 Dec」が 0〜255 の整数ではありません（「%2」）。").arg(channel.mTarget.mName, shown(dec)));
            mValues[c] = {true, quint8(value)};
            if (channel.mTime >= 0 && !seconds(cells[channel.mTime], micros))
                return fail(line, QStringLiteral("「%1 Time (s)」が 0 以上の秒数ではありません（「%2」）。").arg(channel.mTarget.mName, shown(cells[channel.mTime])));
            // Just the lowest and highest raw values are kept, as they give the most exact slope.
            // The comparisons are strict, so a repeated raw value keeps the pair of its first row.
            if (channel.mConverted >= 0) {
                const double converted = cells[channel.mConverted].toDouble(&ok);
                if (!ok || !std::isfinite(converted))
                    return fail(line, QStringLiteral("「%1 [%2]」が数値ではありません（「%3」）。").arg(channel.mName, channel.mUnit, shown(cells[channel.mConverted])));
                const std::pair<quint8, double> pair{quint8(value), converted};
                if (!channel.mLow || pair.first < channel.mLow->first)
                    channel.mLow = pair;
                if (!channel.mHigh || pair.first > channel.mHigh->first)
                    channel.mHigh = pair;
            }
        }
        // The plot finds samples by time: a file whose times go back is no run.
        if (micros < channel.mLastMicros)
            return fail(line, QStringLiteral("時刻が前の行より前です。"));
        channel.mLastMicros = micros;
        mTimes[c] = micros;
    }
    mRun.AddRow(mValues, mTimes);
    // The line may end before the marker fields, so both indexes are tested against count. The run
    // numbers its rows from 0, one less than "#".
    if (mMarker >= 0 && mMarker < count)
        addMarkers(expected - 1, QString::fromUtf8(cells[mMarker]),
                   mMarkerKind >= 0 && mMarkerKind < count ? QString::fromUtf8(cells[mMarkerKind]) : QString());
    return true;
}

void Loader::addMarkers(qint64 row, const QString &notes, const QString &kinds)
{
    // The notes were joined with line breaks when saved. An empty field still splits into one
    // empty line.
    const QStringList lines = notes.split(u'\n');
    // Kept kinds, one a line: a marker each, its note on the same line (empty ones too).
    if (!kinds.isEmpty()) {
        // The kinds decide how many markers there are. value() gives an empty note where the notes
        // have fewer lines, and a kind whose name is not known is judged from its note.
        const QStringList names = kinds.split(u'\n');
        for (qsizetype m = 0; m < names.size(); ++m) {
            const QString note = lines.value(m);
            addMarker({row, ScopeMarker::KindOfName(names.at(m)).value_or(ScopeMarker::KindOfNote(note)), note});
        }
        return;
    }
    // Without kinds, an empty line cannot be told from a row without markers, so it adds none.
    for (const QString &note : lines)
        if (!note.isEmpty())
            addMarker({row, ScopeMarker::KindOfNote(note), note});
}

void Loader::addMarker(const ScopeMarker &marker)
{
    // Rows arrive in ascending order, so a comparison with the last gap is enough to keep two gap
    // markers on one row from adding the gap twice.
    mRun.AddMarker(marker);
    // The port's gap is drawn again where its marker stands.
    if (marker.mKind == ScopeMarker::cPortGap && (mRun.Gaps().isEmpty() || mRun.Gaps().constLast() != marker.mRow))
        mRun.AddGap(marker.mRow);
}

// Rounds to the ten significant digits the files write converted values with.
double tenDigits(double value, double scale)
{
    // Zero needs no rounding, and a non-finite value cannot be rounded.
    if (value == 0.0 || !std::isfinite(value))
        return value;
    // The size of scale, not of value, sets the last digit kept. For scale 0.3 the logarithm
    // floors to -1 and the quantum is 1e-10; for 127.5 it floors to 2 and the quantum is 1e-7.
    const double quantum = std::pow(10.0, std::floor(std::log10(std::fabs(scale))) - 9);
    return std::round(value / quantum) * quantum;
}

// Joins what the file says with the setup in use: target, name, unit and conversion follow the
// file where it has them, and the rest comes from the setup or from the defaults for the target.
ScopeChannel Loader::channelOf(int c) const
{
    const FileChannel &file = mChannels[size_t(c)];
    // Place and target name must both agree. A target that moved to another place counts as
    // unknown and gets the defaults of OfTarget().
    const bool known = c < mSetup.size() && mSetup.at(c).mTarget.mName == file.mTarget.mName;
    ScopeChannel channel = known ? mSetup.at(c) : ScopeChannel::OfTarget(file.mTarget, c);
    channel.mTarget = file.mTarget;
    // Without a converted column the samples are raw, so a conversion from the setup must not be
    // laid over them.
    if (file.mConverted < 0) {
        channel.mScale = 1.0;
        channel.mOffset = 0.0;
        channel.mUnit.clear();
        return channel;
    }
    channel.mName = file.mName;
    channel.mUnit = file.mUnit;
    // Tests a conversion against the two kept pairs. The tolerance is relative above 1 and
    // absolute below: 1.275e-7 for 127.5, but 1e-9 for 0.02. With no pairs at all every conversion
    // fits.
    const auto fits = [&file](const ScopeChannel &ch) {
        for (const auto &pair : {file.mLow, file.mHigh})
            if (pair && std::fabs(ch.Converted(pair->first) - pair->second) > 1e-9 * std::max(1.0, std::fabs(pair->second)))
                return false;
        return true;
    };
    // The setup's factors are preferred when they agree, because those worked out from rounded
    // values in the file are less exact.
    if (known && mSetup.at(c).HasConversion() && fits(mSetup.at(c)))
        return channel;
    if (file.mLow && file.mHigh && file.mHigh->first > file.mLow->first) {
        // A line through two points. Raw 10 as 25 and raw 110 as 75 give the scale 50 / 100 = 0.5
        // and the offset 25 - 10 × 0.5 = 20.
        const double scale = (file.mHigh->second - file.mLow->second) / double(file.mHigh->first - file.mLow->first);
        channel.mScale = tenDigits(scale, scale);
        // The offset is a difference of numbers as large as the converted values, so its reliable
        // digits are judged by the larger of them. The lower bound keeps the logarithm away from
        // zero.
        const double largest = std::max(std::fabs(file.mLow->second), std::fabs(file.mHigh->second));
        channel.mOffset = tenDigits(file.mLow->second - file.mLow->first * channel.mScale, std::max(largest, 1e-300));
    } else if (file.mLow && file.mLow->first != 0) {
        // One distinct raw value cannot fix both factors. The offset is taken as 0: raw 50 shown
        // as 25 gives the scale 0.5, which reproduces the values in the file.
        channel.mScale = file.mLow->second / file.mLow->first;
        channel.mOffset = 0.0;
    } else {
        // Raw 0 tells nothing about the scale, so its converted value becomes the offset. With no
        // value at all the conversion changes nothing.
        channel.mScale = 1.0;
        channel.mOffset = file.mLow ? file.mLow->second : 0.0;
    }
    return channel;
}

// Ends the loading. The run is moved out, so the Loader must not be used for rows afterwards.
void Loader::Finish(ScopeRun &run)
{
    for (int c = 0; c < int(mChannels.size()); ++c)
        mRun.SetChannel(c, channelOf(c));
    run = std::move(mRun);
}

// Hands the first record that is not blank to Heading() and the later ones to Row(). Returns an
// empty text on success, otherwise the message to show.
QString readText(const QByteArray &bytes, Loader &loader)
{
    QByteArrayView text(bytes);
    // A UTF-8 byte order mark would otherwise become part of the first heading, and "#" would not
    // match.
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    qsizetype pos = 0;
    qint64 line = 1;
    std::vector<QByteArray> fields;
    std::vector<QByteArrayView> views;
    bool heading = true;
    while (true) {
        // A quoted field can span several lines, so the number is taken before the record is read
        // and messages name the line where it begins.
        const qint64 first = line;
        const CsvRecord::Result result = CsvRecord::Next(text, pos, line, fields, cMaxColumns);
        if (result == CsvRecord::cEnd)
            break;
        if (result == CsvRecord::cUnclosed)
            return QStringLiteral("%1行目を読めませんでした。引用符が閉じていません。").arg(first);
        if (result == CsvRecord::cBad)
            return QStringLiteral("%1行目を読めませんでした。列が多すぎるか、引用符の後に文字があります。").arg(first);
        // Blank lines at the end, as some programs leave them.
        if (fields.size() == 1 && fields.front().isEmpty())
            continue;
        // The views point into fields, which the next record overwrites. They are built anew for
        // each record, and the Loader keeps no view for later rows.
        views.assign(fields.begin(), fields.end());
        const bool ok = heading ? loader.Heading(views.data(), qsizetype(views.size()))
                                : loader.Row(first, views.data(), qsizetype(views.size()));
        if (!ok)
            return loader.mError;
        heading = false;
    }
    // Still waiting for a heading means that nothing but blank lines, or nothing at all, was
    // found.
    if (heading)
        return QStringLiteral("ファイルが空です。");
    return {};
}

// The first line's fields of a text file, or of a workbook's first sheet.
QStringList firstHeadings(const QString &file)
{
    QStringList headings;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return headings;
    // These four bytes begin a ZIP archive, the container of an xlsx workbook. The content decides
    // here, not the file's extension.
    if (in.peek(4) == QByteArrayView("PK\x03\x04", 4)) {
        in.close();
        QString sheet;
        qint64 row = 0;
        WorkbookSheetReader::Read(file, cMaxColumns, sheet, [&headings](qint64, const QByteArrayView *cells, qsizetype count) {
            for (qsizetype c = 0; c < count; ++c)
                headings << QString::fromUtf8(cells[c]);
            // Stops the reader after the first row, as the headings are all that is wanted.
            return false;
        }, row);
        return headings;
    }
    // A plain split is enough to compare with the fixed list headings; quotes are not taken apart.
    // Trimming also removes the line end, which would stick to the last heading.
    QByteArray line = in.readLine(64 * 1024).trimmed();
    if (line.startsWith("\xEF\xBB\xBF"))
        line = line.mid(3);
    for (const QByteArray &field : line.split(line.contains('\t') ? '\t' : ','))
        headings << QString::fromUtf8(field);
    return headings;
}

// Tells the result list's table by its exact headings. One empty field more at the end is allowed,
// as a trailing comma leaves it.
bool isListHeading(QStringList headings)
{
    if (headings.size() == ResultListModel::cColumnCount + 1 && headings.last().isEmpty())
        headings.removeLast();
    if (headings.size() != ResultListModel::cColumnCount)
        return false;
    for (int c = 0; c < ResultListModel::cColumnCount; ++c)
        if (headings.at(c) != QLatin1String(ResultListModel::cHeadings[size_t(c)]))
            return false;
    return true;
}

}

namespace ScopeFile {

// A file that cannot be opened has no headings and gives false.
bool IsSingleTarget(const QString &file)
{
    return isListHeading(firstHeadings(file));
}

// Returns an empty text on success and otherwise the message to show. run is assigned only after
// all checks have passed, so a failed read leaves the caller's run as it was.
QString Read(const QString &file, const QList<ScopeChannel> &setup, ScopeRun &run)
{
    if (IsSingleTarget(file)) {
        SavedRun single = SavedRun::Read(file);
        if (!single.IsValid())
            return single.mError;
        AcquisitionTarget target;
        // A target name that is not known does not stop the reading: the name and the largest
        // value from the file are enough to make the channel.
        if (!AcquisitionSettings::TargetOfName(single.mTargetName, QStringLiteral("0x0530"), target))
            target.mMaxValue = single.mMaxValue;
        target.mName = single.mTargetName;
        ScopeRun one;
        // value(0) gives a default channel for an empty setup instead of reading past its end.
        // With the same target, the channel in use keeps its colour, conversion and limits.
        QList<ScopeChannel> channels{setup.value(0).mTarget.mName == target.mName ? setup.value(0) : ScopeChannel::OfTarget(target, 0)};
        channels.first().mTarget = target;
        one.Reset(channels);
        // The list's data counts from 1 and its upper bound is included. A single-target list has
        // no lost answers, so each row is marked as taken.
        for (qint64 i = 1; i <= single.mData.UBound(); ++i)
            one.AddRow({{true, single.mData[i].mValue}}, {single.mData[i].mTime});
        run = std::move(one);
        return {};
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("ファイルを読めませんでした。（%1）").arg(AtomicWriter::FileReason(in, errno));
    Loader loader(setup);
    QString problem;
    if (in.peek(4) == QByteArrayView("PK\x03\x04", 4)) {
        in.close();
        // Has to be set before the reader delivers the first row, as Row() looks at it each time.
        loader.mEmptyEndsLeftOut = true;
        QString sheet;
        qint64 row = 0;
        // Row 1 is the heading. When the Loader returns false the reader stops, and the message is
        // then the Loader's own.
        const auto result = WorkbookSheetReader::Read(file, cMaxColumns, sheet, [&loader](qint64 r, const QByteArrayView *cells, qsizetype count) {
            return r == 1 ? loader.Heading(cells, count) : loader.Row(r, cells, count);
        }, row);
        if (result == WorkbookSheetReader::cStopped)
            problem = loader.mError;
        else if (result == WorkbookSheetReader::cTooManyColumns)
            problem = QStringLiteral("%1行目を読めませんでした。列が多すぎます。").arg(row);
        else if (result == WorkbookSheetReader::cRowGap)
            problem = QStringLiteral("%1行目を読めませんでした。空の行です。").arg(row);
        else if (result != WorkbookSheetReader::cRead || row == 0)
            problem = QStringLiteral("Excel ブックとして読めませんでした。ファイルが壊れているか、途中で切れています。");
    } else {
        // Cleared so that a reason found after the read does not come from an earlier call.
        errno = 0;
        const QByteArray bytes = in.readAll();
        problem = in.error() != QFileDevice::NoError
            ? QStringLiteral("ファイルを読めませんでした。（%1）").arg(AtomicWriter::FileReason(in, errno))
            : readText(bytes, loader);
    }
    // A heading alone is no run: opened, it would replace the setup with channels of no samples.
    if (problem.isEmpty() && !loader.HasRows())
        problem = QStringLiteral("データの行がありません（見出しだけです）。");
    if (!problem.isEmpty())
        return problem;
    loader.Finish(run);
    return {};
}

}

namespace ScopeFile {

QString MarkerHeading()
{
    return cMarker;
}

QString MarkerKindHeading()
{
    return cMarkerKind;
}

// The one place that decides which columns exist and in what order. With timesEach, a channel A
// that shows a converted column gives "A Dec", "A Time (s)" and its converted heading.
// Loader::Heading must accept whatever is produced here.
QStringList Headings(const QList<ScopeChannel> &channels, bool timesEach, MarkerColumns markers)
{
    QStringList headings{cNumberHeading, cTimeHeading};
    for (const ScopeChannel &channel : channels) {
        headings << channel.mTarget.mName + QStringLiteral(" Dec");
        if (timesEach)
            headings << channel.mTarget.mName + u' ' + cTimeHeading;
        if (channel.HasShownColumn())
            headings << channel.ConvertedHeading();
    }
    if (markers != MarkerColumns::cNone)
        headings << cMarker;
    if (markers == MarkerColumns::cNotesAndKinds)
        headings << cMarkerKind;
    return headings;
}

// timesEach and markers must agree with the rows that follow: AppendRows() writes each channel's
// time and both marker columns, while AppendCycle() writes no kinds.
void AppendHeading(QByteArray &out, const Style &style, const QList<ScopeChannel> &channels, bool timesEach,
                   MarkerColumns markers)
{
    const QStringList headings = Headings(channels, timesEach, markers);
    for (qsizetype i = 0; i < headings.size(); ++i) {
        if (i > 0)
            out += style.mSeparator;
        appendText(out, style, headings.at(i));
    }
    out += style.mLineEnd;
}

// Writes one cycle while a run is being taken. Cycle times are absolute, so the start is
// subtracted from the row's time and from each reading's. Pass null for notes when the heading has
// no marker column.
void AppendCycle(QByteArray &out, const Style &style, const QList<ScopeChannel> &channels, bool timesEach,
                 const AcquisitionCycle &cycle, double startMicros, const QString *notes)
{
    appendFields(out, style, channels, timesEach, cycle.mNumber, cycle.mTime - startMicros,
                 [&](int c) {
                     const AcquisitionReading r = cycle.mReadings.value(c);
                     return Reading{r.mTaken, r.mValue, r.mTime - startMicros};
                 },
                 notes);
}

// Writes the rows from "from" up to but not including "to", both held within the run. The marker
// search starts at the first marker in each call, so a block can begin at any row.
void AppendRows(QByteArray &out, const Style &style, const ScopeRun &run, qint64 from, qint64 to)
{
    qsizetype next = 0;
    for (qint64 row = std::max<qint64>(from, 0); row < std::min(to, run.RowCount()); ++row) {
        const RowMarkers markers = markersOfRow(run, row, next);
        appendFields(out, style, run.Channels(), true, row + 1, run.RowTime(row),
                     [&](int c) { return runReading(run, row, c); }, &markers.mNotes, &markers.mKinds);
    }
}

// Writes the whole run to file, as a workbook or as CSV depending on the file name. An empty text
// means success in the CSV path, and otherwise the reason is returned.
QString Save(const ScopeRun &run, const QString &file)
{
    using ExcelWritterExtension::WorkbookCell;
    // One column of figures per channel. They go into the workbook; the CSV file holds the table
    // alone.
    QList<ExcelWritterExtension::StatisticsColumn> statistics;
    for (int c = 0; c < run.ChannelCount(); ++c)
        statistics.append(ScopeStatistics(run.Channel(c), run.Statistics(c)).Column());
    if (ExportFormat::FromFileName(file) == ExportFormat::cWorkbook) {
        // Lives outside the callback, because markersOfRow() carries its place from one row to the
        // next. The rows must therefore be requested in ascending order.
        qsizetype next = 0;
        return ExcelWritterExtension::saveTableAsXlsxFile(
            file, QStringLiteral("スコープ"), Headings(run.Channels(), true, MarkerColumns::cNotesAndKinds), run.RowCount(),
            [&](qint64 row, QList<WorkbookCell> &cells) {
                cells << WorkbookCell{WorkbookCell::cNumber, double(row + 1), {}}
                      << WorkbookCell{WorkbookCell::cSeconds, run.RowTime(row) / 1e6, {}};
                for (int c = 0; c < run.ChannelCount(); ++c) {
                    const Reading r = runReading(run, row, c);
                    // A lost answer becomes an empty cell rather than a 0, which would read back
                    // as a real sample. The cell is still added, so the columns behind it keep
                    // their places.
                    const auto kind = [&r](WorkbookCell::Kind k) { return r.mTaken ? k : WorkbookCell::cEmpty; };
                    cells << WorkbookCell{kind(WorkbookCell::cNumber), double(r.mValue), {}}
                          << WorkbookCell{kind(WorkbookCell::cSeconds), r.mMicros / 1e6, {}};
                    if (run.Channel(c).HasShownColumn())
                        cells << WorkbookCell{kind(WorkbookCell::cNumber), run.Channel(c).Converted(r.mValue), {}};
                }
                // Empty notes and kinds become empty cells. The reader may find such cells missing
                // at the end of a row, which is what mEmptyEndsLeftOut allows for.
                const RowMarkers markers = markersOfRow(run, row, next);
                for (const QString &text : {markers.mNotes, markers.mKinds})
                    cells << WorkbookCell{text.isEmpty() ? WorkbookCell::cEmpty : WorkbookCell::cText, 0.0, text};
            },
            statistics);
    }
    return AtomicWriter::Save(file, [&run](QSaveFile &out) {
        QByteArray block;
        AppendHeading(block, cCsv, run.Channels(), true, MarkerColumns::cNotesAndKinds);
        for (qint64 row = 0; row < run.RowCount();) {
            // Rows in blocks; the markers of a block are found from its first row on.
            const qint64 end = std::min(run.RowCount(), row + 1024);
            AppendRows(block, cCsv, run, row, end);
            row = end;
            // The last row forces the write, whatever the size. After a failed write the reason is
            // returned at once and no more rows are produced.
            if (block.size() >= cBlockBytes || row == run.RowCount()) {
                const QString reason = AtomicWriter::Write(out, block);
                if (!reason.isEmpty())
                    return reason;
                block.clear();
            }
        }
        // For a run without rows the loop does not start, and the heading still waiting in block
        // is written here.
        return block.isEmpty() ? QString() : AtomicWriter::Write(out, block);
    });
}

}

// The lines of line protocol as written for a robot's cycles and markers, and as a viewer reads
// them back: exact text, escapes, numbers that read back exactly, and payloads from outside that
// must be refused, naming what is wrong.

#include "mqtt/InfluxLayout.h"
#include "mqtt/InfluxReader.h"
#include "mqtt/InfluxText.h"
#include "mqtt/MqttChannel.h"
#include "mqtt/RemotePayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Leaves the conversion at its default. The address matters for the target SRAM ADDRESS, which
// does not carry one in its name.
MqttChannel channel(const QString &target, qint32 address = 0)
{
    MqttChannel c;
    c.mTarget = target;
    c.mAddress = address;
    return c;
}

// The written value is raw * scale + offset: raw 255 with 0.0196 and -1.5 gives 3.498.
MqttChannel converted(const QString &target, double scale, double offset)
{
    MqttChannel c = channel(target);
    c.mConverted = true;
    c.mScale = scale;
    c.mOffset = offset;
    return c;
}

// A cycle of answers; -1 is a lost answer.
AcquisitionCycle cycleOf(const QList<int> &answers)
{
    AcquisitionCycle cycle;
    for (const int answer : answers) {
        AcquisitionReading reading;
        reading.mTaken = answer >= 0;
        // A lost answer is clamped to 0 so that -1 does not become 255 in the cast; mTaken alone
        // says that it was lost.
        reading.mValue = quint8(std::max(answer, 0));
        cycle.mReadings.append(reading);
    }
    return cycle;
}

constexpr qint64 cNs = 1797541479823332211;

}

// Lets a test data column hold a list of channels. It has to stand at global scope, outside the
// unnamed namespace above.
Q_DECLARE_METATYPE(QList<MqttChannel>)

class TestMqttLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slot with the suffix _data first and then runs the slot of the same name
    // once per row.
    void fieldNames_data();
    void fieldNames();
    void escapes_data();
    void escapes();
    void floatsReadBackExactly_data();
    void floatsReadBackExactly();
    void cycleLines_data();
    void cycleLines();
    void markerLine();
    void writtenLinesReadBack();
    void refusedLines_data();
    void refusedLines();
    void readerBounds_data();
    void readerBounds();
    void samples();
    void refusedSamples_data();
    void refusedSamples();
    void channelsRoundTrip();
    void channelsOfAProfileFile();
    void refusedChannels_data();
    void refusedChannels();
    void status_data();
    void status();
    void markers();
};

void TestMqttLines::fieldNames_data()
{
    QTest::addColumn<QList<MqttChannel>>("channels");
    QTest::addColumn<QStringList>("fields");

    // Names are the target in small letters with an underscore for the space; the digits stay as
    // they are, without padding.
    QTest::newRow("target list") << QList<MqttChannel>{channel("AD 0"), channel("SRAM 0x0530"), channel("BYTEIN 2"), channel("IN 12")}
                                 << QStringList{"ad_0", "sram_0x0530", "bytein_2", "in_12"};
    // The address takes the place of the word ADDRESS, written with four hexadecimal digits: 0x530
    // becomes 0x0530. The case of the target does not matter.
    QTest::newRow("SRAM ADDRESS by its address") << QList<MqttChannel>{channel("SRAM ADDRESS", 0x04D4), channel("sram address", 0x530)}
                                                 << QStringList{"sram_0x04d4", "sram_0x0530"};
    // The first keeps the plain name, and the count starts at 2 for the next one of the same
    // target; AD 1 in between does not disturb it.
    QTest::newRow("same target twice") << QList<MqttChannel>{channel("AD 0"), channel("AD 1"), channel("AD 0"), channel("AD 0")}
                                       << QStringList{"ad_0", "ad_1", "ad_0_2", "ad_0_3"};
    // Two different targets can lead to the same name, so what is counted is the finished field
    // name and not the target.
    QTest::newRow("SRAM ADDRESS and its inline twin") << QList<MqttChannel>{channel("SRAM 0x04D4"), channel("SRAM ADDRESS", 0x04D4)}
                                                      << QStringList{"sram_0x04d4", "sram_0x04d4_2"};
    QList<MqttChannel> seventeen;
    QStringList sixteen;
    for (int i = 0; i < 17; ++i) {
        seventeen.append(channel(QStringLiteral("IN %1").arg(i)));
        if (i < 16)
            sixteen.append(QStringLiteral("in_%1").arg(i));
    }
    // The seventeenth channel gets no name, and the first sixteen are unaffected by it.
    QTest::newRow("sixteen at most") << seventeen << sixteen;
}

void TestMqttLines::fieldNames()
{
    QFETCH(QList<MqttChannel>, channels);
    // QTEST compares with the column of that name in the current row.
    QTEST(InfluxLayout(QStringLiteral("r1"), channels).FieldNames(), "fields");
}

void TestMqttLines::escapes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("plain key") << "key" << "r1" << QByteArray("r1");
    QTest::newRow("key with a space") << "key" << "robot 1" << QByteArray("robot\\ 1");
    QTest::newRow("key with comma and equals") << "key" << "a,b=c" << QByteArray("a\\,b\\=c");
    QTest::newRow("key with a backslash") << "key" << "a\\b" << QByteArray("a\\\\b");
    // A line end would split the line in two, so it first becomes a space, which a key then has to
    // escape.
    QTest::newRow("key with a line end") << "key" << "a\nb" << QByteArray("a\\ b");
    QTest::newRow("key in Japanese") << "key" << "左足" << QString("左足").toUtf8();
    // In a measurement the equals sign stays as it is, unlike in a key; comma and space are
    // escaped in both.
    QTest::newRow("measurement") << "measurement" << "a b,c=d" << QByteArray("a\\ b\\,c=d");
    QTest::newRow("plain string") << "string" << "AD 0 > 4.50 V" << QByteArray("\"AD 0 > 4.50 V\"");
    QTest::newRow("string with quotes") << "string" << "say \"hi\"" << QByteArray("\"say \\\"hi\\\"\"");
    QTest::newRow("string with a backslash") << "string" << "C:\\run" << QByteArray("\"C:\\\\run\"");
    // CR and LF are replaced one by one, which gives two spaces here.
    QTest::newRow("string with line ends") << "string" << "two\r\nlines" << QByteArray("\"two  lines\"");
    // Within the quotes comma, space and equals sign have no meaning, so just the quote and the
    // backslash are escaped.
    QTest::newRow("string with a comma") << "string" << "a, b=c" << QByteArray("\"a, b=c\"");
}

void TestMqttLines::escapes()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    // The kind chooses the writer; anything but key and measurement is taken as a string.
    const QByteArray written = kind == "key" ? InfluxText::Key(text)
        : kind == "measurement"              ? InfluxText::Measurement(text)
                                             : InfluxText::String(text);
    QTEST(written, "written");
}

void TestMqttLines::floatsReadBackExactly_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("converted A/D") << 17 * 0.0196 << QByteArray("0.3332");
    // The digits are as many as it takes to read the same double back: 17 here, while 17 * 0.0196
    // above needs just four.
    QTest::newRow("sum of tenths") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
    // Without a decimal point or a trailing i it is still a float in line protocol, which the type
    // check in the test confirms.
    QTest::newRow("whole number") << 5.0 << QByteArray("5");
    QTest::newRow("negative") << -2.5 << QByteArray("-2.5");
    QTest::newRow("zero") << 0.0 << QByteArray("0");
    QTest::newRow("third") << 1.0 / 3.0 << QByteArray("0.3333333333333333");
    QTest::newRow("small") << 1e-7 << QByteArray("1e-07");
    QTest::newRow("large") << 1.5e300 << QByteArray("1.5e+300");
    // The lower end of the normal range, where a fixed number of decimals would leave nothing but
    // zeros.
    QTest::newRow("smallest normal") << std::numeric_limits<double>::min() << QByteArray("2.2250738585072014e-308");
}

void TestMqttLines::floatsReadBackExactly()
{
    QFETCH(double, value);
    const QByteArray written = InfluxText::Float(value);
    QTEST(written, "written");
    // strtod is a second reader that shares no code with InfluxReader, so a mistake made by both
    // writer and reader cannot hide.
    QCOMPARE(std::strtod(written.constData(), nullptr), value);
    // And the viewer's reader takes it as a float field of that value.
    QString error;
    const auto records = InfluxReader::Parse("m f=" + written + " 1", error);
    QCOMPARE(error, QString());
    QCOMPARE(records.front().mFields.front().mType, InfluxReader::FieldType::Float);
    QCOMPARE(records.front().mFields.front().mFloat, value);
}

void TestMqttLines::cycleLines_data()
{
    QTest::addColumn<QString>("robot");
    QTest::addColumn<QList<MqttChannel>>("channels");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QByteArray>("line");

    // A lost answer has no field at all; a 0 would look like a measured value.
    QTest::newRow("a lost answer leaves its field out")
        << "r1" << QList<MqttChannel>{channel("AD 1"), channel("AD 2"), channel("AD 3")} << QList<int>{17, -1, 19}
        << QByteArray("marnook,robot=r1 ad_1=17i,ad_3=19i 1797541479823332211");
    QTest::newRow("converted value beside the raw one")
        << "r1" << QList<MqttChannel>{converted("AD 0", 0.0196, 0.0), channel("SRAM ADDRESS", 0x04D4)} << QList<int>{17, 255}
        << QByteArray("marnook,robot=r1 ad_0=17i,ad_0_value=0.3332,sram_0x04d4=255i 1797541479823332211");
    // The first field is missing, so the line must not begin with a comma. The value is 255 *
    // 0.0196 - 1.5 = 3.498.
    QTest::newRow("offset and a lost first answer")
        << "r1" << QList<MqttChannel>{channel("IN 12"), converted("AD 5", 0.0196, -1.5)} << QList<int>{-1, 255}
        << QByteArray("marnook,robot=r1 ad_5=255i,ad_5_value=3.498 1797541479823332211");
    QTest::newRow("robot with a space") << "robot 1" << QList<MqttChannel>{channel("BYTEIN 2")} << QList<int>{0}
                                        << QByteArray("marnook,robot=robot\\ 1 bytein_2=0i 1797541479823332211");
    // A line needs at least one field, so when nothing is left the result is empty, without
    // measurement or time.
    QTest::newRow("every answer lost: no line")
        << "r1" << QList<MqttChannel>{channel("AD 0"), channel("AD 1")} << QList<int>{-1, -1} << QByteArray();
    // 255 * 1e308 overflows to infinity, for which the format has no number. The converted field
    // is left out and the raw byte stays.
    QTest::newRow("a value the format cannot hold is left out")
        << "r1" << QList<MqttChannel>{converted("AD 0", 1e308, 1e308)} << QList<int>{255}
        << QByteArray("marnook,robot=r1 ad_0=255i 1797541479823332211");
    // The second answer has no channel and therefore no name; it is passed over.
    QTest::newRow("more answers than channels") << "r1" << QList<MqttChannel>{channel("AD 0")} << QList<int>{1, 2}
                                                << QByteArray("marnook,robot=r1 ad_0=1i 1797541479823332211");
}

void TestMqttLines::cycleLines()
{
    QFETCH(QString, robot);
    QFETCH(QList<MqttChannel>, channels);
    QFETCH(QList<int>, answers);
    QTEST(InfluxLayout(robot, channels).CycleLine(cycleOf(answers), cNs), "line");
}

void TestMqttLines::markerLine()
{
    const InfluxLayout layout(QStringLiteral("r1"), {channel("AD 0")});
    QCOMPARE(layout.MarkerLine(QStringLiteral("AD 0 > 4.50 V"), cNs),
             QByteArray("marker,robot=r1 note=\"AD 0 > 4.50 V\" 1797541479823332211"));
}

void TestMqttLines::writtenLinesReadBack()
{
    // The name ends in a backslash, right before the space that closes the tags. Unescaped, it
    // would escape that space and swallow the fields.
    const QString robot = QStringLiteral("lab, robot=\"1\"\\");
    const InfluxLayout layout(robot, {converted("AD 0", 0.0196, 0.1), channel("SRAM ADDRESS", 0x04D4)});
    const QString note = QStringLiteral("ポート断 3.1 s, \"quoted\" \\ end");
    // A time before 1970 is negative and must be read with its sign. The payload ends in a line
    // end, which does not count as an empty last line.
    const QByteArray payload = layout.CycleLine(cycleOf({200, 7}), -5) + '\n' + layout.MarkerLine(note, cNs) + '\n';
    QString error;
    const QList<InfluxReader::Record> records = InfluxReader::Parse(payload, error);
    QCOMPARE(error, QString());
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].mMeasurement, QByteArray("marnook"));
    QCOMPARE(records[0].mTags, (QList<QPair<QByteArray, QByteArray>>{{"robot", robot.toUtf8()}}));
    // Three fields from two channels, as the converted one writes its raw byte and its value.
    QCOMPARE(records[0].mFields.size(), 3);
    QCOMPARE(records[0].mFields[0].mKey, QByteArray("ad_0"));
    QCOMPARE(records[0].mFields[0].mInteger, 200);
    QCOMPARE(records[0].mFields[1].mFloat, 200 * 0.0196 + 0.1);
    QCOMPARE(records[0].mFields[2].mKey, QByteArray("sram_0x04d4"));
    QCOMPARE(records[0].mNs, -5);
    QCOMPARE(records[1].mMeasurement, QByteArray("marker"));
    // The string comes back unescaped, with its quotes, its backslash and its Japanese characters.
    QCOMPARE(records[1].mFields.front().mString, note);
    QCOMPARE(records[1].mNs, cNs);
}

void TestMqttLines::refusedLines_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("named");

    QTest::newRow("empty") << QByteArray() << "空です";
    QTest::newRow("no fields") << QByteArray("marnook 1") << "1 行目";
    QTest::newRow("no time") << QByteArray("marnook ad_0=1i") << "時刻がありません";
    QTest::newRow("time not a number") << QByteArray("marnook ad_0=1i 12a") << "時刻「12a」";
    // Twenty digits do not fit 64 bits; the time must be refused rather than wrapped or cut off.
    QTest::newRow("time beyond 64 bits") << QByteArray("marnook ad_0=1i 99999999999999999999") << "時刻";
    QTest::newRow("time with a plus") << QByteArray("marnook ad_0=1i +12") << "時刻";
    QTest::newRow("empty value") << QByteArray("marnook ad_0= 1") << "値がありません";
    QTest::newRow("integer with letters") << QByteArray("marnook ad_0=1x2i 1") << "整数ではありません";
    QTest::newRow("bare i") << QByteArray("marnook ad_0=i 1") << "整数ではありません";
    // 2^63, one more than the largest signed 64-bit integer.
    QTest::newRow("integer beyond 64 bits") << QByteArray("marnook ad_0=9223372036854775808i 1") << "整数ではありません";
    QTest::newRow("not a number") << QByteArray("marnook ad_0=nan 1") << "数ではありません";
    QTest::newRow("infinity") << QByteArray("marnook ad_0=inf 1") << "数ではありません";
    // Overflows to infinity when read as a double, so it is refused just as inf is.
    QTest::newRow("overflowing float") << QByteArray("marnook ad_0=1e999 1") << "数ではありません";
    // Line protocol has booleans and unsigned integers, but the lines read here use neither, so
    // this row and the next are refused.
    QTest::newRow("boolean") << QByteArray("marnook ad_0=t 1") << "数ではありません";
    QTest::newRow("unsigned") << QByteArray("marnook ad_0=1u 1") << "数ではありません";
    // strtod alone would take this as 8, so the form of the number has to be checked as well.
    QTest::newRow("hexadecimal") << QByteArray("marnook ad_0=0x1p3 1") << "数ではありません";
    QTest::newRow("tag without a value") << QByteArray("marnook,robot ad_0=1i 1") << "タグの名前";
    QTest::newRow("tag with an empty value") << QByteArray("marnook,robot= ad_0=1i 1") << "タグ「robot」の値";
    QTest::newRow("tag twice") << QByteArray("marnook,robot=a,robot=b ad_0=1i 1") << "二つあります";
    QTest::newRow("field twice") << QByteArray("marnook ad_0=1i,ad_0=2i 1") << "二つあります";
    QTest::newRow("unclosed string") << QByteArray("marker note=\"open 1") << "閉じていません";
    QTest::newRow("unknown escape in a string") << QByteArray("marker note=\"a\\qb\" 1") << "\\";
    QTest::newRow("unknown escape in a name") << QByteArray("marnook ad\\x=1i 1") << "フィールドの名前";
    QTest::newRow("space in a field name") << QByteArray("marnook ad 0=1i 1") << "フィールドの名前";
    // The length is given because the constructor would otherwise stop at the NUL: 18 counts the
    // bytes of the whole line with the NUL among them.
    QTest::newRow("NUL in a name") << QByteArray("marnook ad\0_0=1i 1", 18) << "フィールドの名前";
    QTest::newRow("carriage return") << QByteArray("marnook ad_0=1i 1\r\n") << "CR";
    // Lines are counted from 1 and the empty one is the second. Only a single line end at the very
    // end is allowed.
    QTest::newRow("empty line between") << QByteArray("m a=1i 1\n\nm a=1i 2") << "2 行目: 空の行";
    // The first space ends the measurement, so the second one stands at the start of the field
    // name, which is what the error names.
    QTest::newRow("two spaces") << QByteArray("marnook  ad_0=1i 1") << "フィールドの名前";
    QTest::newRow("space at the end") << QByteArray("marnook ad_0=1i 1 ") << "時刻";
    // The good first line is not returned either: a payload is read as a whole or not at all.
    QTest::newRow("good line then a bad one") << QByteArray("m a=1i 1\nm a=1i") << "2 行目";
    // Line protocol allows comment lines, but this reader takes them for a line without fields.
    QTest::newRow("comment line") << QByteArray("# comment") << "1 行目";
}

void TestMqttLines::refusedLines()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, named);
    QString error;
    const QList<InfluxReader::Record> records = InfluxReader::Parse(payload, error);
    QVERIFY(records.isEmpty());
    QVERIFY2(error.contains(named), qPrintable(error));
}

void TestMqttLines::readerBounds_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("reads");

    // The bounds come in pairs: a payload exactly at the bound reads, and one more byte, field,
    // tag or line is refused.
    const QByteArray longest(InfluxReader::cMaxKeyBytes, 'k');
    QTest::newRow("longest name") << QByteArray("m " + longest + "=1i 1") << true;
    QTest::newRow("name too long") << QByteArray("m " + longest + "k=1i 1") << false;
    const QByteArray text(InfluxReader::cMaxStringBytes, 'x');
    QTest::newRow("longest string") << QByteArray("m s=\"" + text + "\" 1") << true;
    QTest::newRow("string too long") << QByteArray("m s=\"" + text + "x\" 1") << false;
    QByteArray fields = "m f0=1i";
    // f0 is already there, so counting from 1 brings the fields to exactly cMaxFields; the extra
    // one goes past it.
    for (int f = 1; f < InfluxReader::cMaxFields; ++f)
        fields += ",f" + QByteArray::number(f) + "=1i";
    QTest::newRow("most fields") << QByteArray(fields + " 1") << true;
    QTest::newRow("too many fields") << QByteArray(fields + ",extra=1i 1") << false;
    QByteArray tags = "m";
    for (int t = 0; t < InfluxReader::cMaxTags; ++t)
        tags += ",t" + QByteArray::number(t) + "=v";
    QTest::newRow("most tags") << QByteArray(tags + " f=1i 1") << true;
    QTest::newRow("too many tags") << QByteArray(tags + ",extra=v f=1i 1") << false;
    QByteArray lines;
    // Each line ends in a line end, the last one too, so the bound is reached without an empty
    // line being counted.
    for (int l = 0; l < InfluxReader::cMaxLines; ++l)
        lines += "m f=1i 1\n";
    QTest::newRow("most lines") << lines << true;
    QTest::newRow("too many lines") << QByteArray(lines + "m f=1i 1") << false;
    QByteArray large = "m s=\"";
    // The text alone is as long as a payload may be, so the few bytes around it take it past the
    // bound.
    large += QByteArray(InfluxReader::cMaxPayloadBytes, 'x');
    QTest::newRow("payload too large") << QByteArray(large + "\" 1") << false;
}

void TestMqttLines::readerBounds()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, reads);
    QString error;
    const QList<InfluxReader::Record> records = InfluxReader::Parse(payload, error);
    // Error and records must agree: either an empty error with records or an error without them.
    QCOMPARE(error.isEmpty(), reads);
    QCOMPARE(records.isEmpty(), !reads);
}

void TestMqttLines::samples()
{
    const InfluxLayout layout(QStringLiteral("r1"), {converted("AD 0", 0.0196, 0.0), channel("SRAM ADDRESS", 0x04D4), channel("IN 3")});
    // The first line lacks the second channel, and the second line holds nothing but that one.
    const QByteArray payload = layout.CycleLine(cycleOf({17, -1, 1}), cNs) + '\n' + layout.CycleLine(cycleOf({-1, 200, -1}), cNs + 1);
    QString error;
    const QList<RemotePayload::Cycle> cycles = RemotePayload::ParseSamples(payload, layout.FieldNames(), error);
    QCOMPARE(error, QString());
    QCOMPARE(cycles.size(), 2);
    QCOMPARE(cycles[0].mNs, cNs);
    // A cycle has one value per field name, in the order of the names, also where the line left
    // the field out; such a value has mTaken false.
    QCOMPARE(cycles[0].mValues.size(), 3);
    QVERIFY(cycles[0].mValues[0].mTaken);
    QCOMPARE(cycles[0].mValues[0].mRaw, 17);
    QCOMPARE(cycles[0].mValues[0].mValue, std::optional<double>(17 * 0.0196));
    QVERIFY(!cycles[0].mValues[1].mTaken);
    QCOMPARE(cycles[0].mValues[2].mRaw, 1);
    // IN 3 is not converted, so there is a raw byte but no value; that is different from a value
    // of 0.
    QVERIFY(!cycles[0].mValues[2].mValue);
    QCOMPARE(cycles[1].mNs, cNs + 1);
    QVERIFY(!cycles[1].mValues[0].mTaken);
    QVERIFY(!cycles[1].mValues[0].mValue);
    QCOMPARE(cycles[1].mValues[1].mRaw, 200);
}

void TestMqttLines::refusedSamples_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("named");

    QTest::newRow("unknown field") << QByteArray("marnook,robot=r1 ad_7=1i 1") << "ad_7";
    QTest::newRow("raw above a byte") << QByteArray("marnook,robot=r1 ad_0=256i 1") << "0 から 255";
    QTest::newRow("negative raw") << QByteArray("marnook,robot=r1 ad_0=-1i 1") << "0 から 255";
    // Without the trailing i this is a float, and a raw byte must be an integer even when the
    // number is whole.
    QTest::newRow("raw as a float") << QByteArray("marnook,robot=r1 ad_0=3 1") << "0 から 255";
    QTest::newRow("value as a string") << QByteArray("marnook,robot=r1 ad_0=3i,ad_0_value=\"x\" 1") << "数ではありません";
    // The converted value belongs to a raw byte in the same line; by itself it is refused.
    QTest::newRow("value without its raw byte") << QByteArray("marnook,robot=r1 ad_0_value=0.5 1") << "生の値";
    QTest::newRow("another measurement") << QByteArray("marker,robot=r1 ad_0=1i 1") << "marnook,robot=";
    QTest::newRow("no robot tag") << QByteArray("marnook ad_0=1i 1") << "marnook,robot=";
    // The tags must be the robot and nothing else, so an additional one is refused rather than
    // ignored.
    QTest::newRow("another tag") << QByteArray("marnook,robot=r1,site=a ad_0=1i 1") << "marnook,robot=";
    // The error counts lines from 1, and the good first line does not come through by itself.
    QTest::newRow("second line wrong") << QByteArray("marnook,robot=r1 ad_0=1i 1\nmarnook,robot=r1 x=1i 2") << "2 行目";
}

void TestMqttLines::refusedSamples()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, named);
    QString error;
    const QList<RemotePayload::Cycle> cycles = RemotePayload::ParseSamples(payload, {QStringLiteral("ad_0"), QStringLiteral("sram_0x04d4")}, error);
    QVERIFY(cycles.isEmpty());
    QVERIFY2(error.contains(named), qPrintable(error));
    // Before the channels are known no samples can be read.
    RemotePayload::ParseSamples("marnook,robot=r1 ad_0=1i 1", {}, error);
    QVERIFY(!error.isEmpty());
}

void TestMqttLines::channelsRoundTrip()
{
    // AD 0 appears twice on purpose: the target alone does not tell the two apart, so the payload
    // has to carry the field names.
    ScopeProfile profile = ScopeProfile::Parse(R"({"version": 1, "interval_ms": 20, "channels": [
        {"target": "AD 0", "name": "左足", "scale": 0.0196, "unit": "V", "low": 0.5, "high": 4.5},
        {"target": "AD 0", "name": "右足"},
        {"target": "SRAM ADDRESS", "address": "0x04D4"}]})");
    QVERIFY(profile.IsValid());
    const InfluxLayout layout(QStringLiteral("r1"), {converted("AD 0", 0.0196, 0.0), channel("AD 0"), channel("SRAM ADDRESS", 0x04D4)});
    // Profile and field names are matched by position, so both must list the channels in the same
    // order.
    const QByteArray payload = RemotePayload::ChannelsPayload(profile, layout.FieldNames());
    QVERIFY(!payload.contains('\n'));
    QString error;
    const RemotePayload::Channels channels = RemotePayload::ParseChannels(payload, error);
    QCOMPARE(error, QString());
    // ad_0_2 comes back for the second channel, with its own name checked below; had the two been
    // mixed up, a viewer would show one foot's values as the other's.
    QCOMPARE(channels.mFields, (QStringList{"ad_0", "ad_0_2", "sram_0x04d4"}));
    QCOMPARE(channels.mProfile.mIntervalMs, 20.0);
    QCOMPARE(channels.mProfile.mChannels.size(), 3);
    QCOMPARE(channels.mProfile.mChannels[0].mName, QStringLiteral("左足"));
    QCOMPARE(channels.mProfile.mChannels[0].mUnit, QStringLiteral("V"));
    QCOMPARE(channels.mProfile.mChannels[0].mScale, 0.0196);
    QCOMPARE(channels.mProfile.mChannels[0].mHigh, std::optional<double>(4.5));
    QCOMPARE(channels.mProfile.mChannels[1].mName, QStringLiteral("右足"));
}

void TestMqttLines::channelsOfAProfileFile()
{
    // A profile sent by hand has no fields: each channel gets the one its target gives.
    QString error;
    // The address is given without 0x and in small letters, which reads the same as 0x04D4.
    const RemotePayload::Channels channels = RemotePayload::ParseChannels(R"({"version": 1, "channels": [
        {"target": "AD 3"}, {"target": "SRAM ADDRESS", "address": "04d4"}, {"target": "SRAM 0x0530"}]})", error);
    QCOMPARE(error, QString());
    QCOMPARE(channels.mFields, (QStringList{"ad_3", "sram_0x04d4", "sram_0x0530"}));
}

void TestMqttLines::refusedChannels_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("named");

    QTest::newRow("not JSON") << QByteArray("{\"version\": 1, ") << "JSON";
    QTest::newRow("another version") << QByteArray(R"({"version": 2, "channels": [{"target": "AD 0"}]})") << "version";
    QTest::newRow("no channels") << QByteArray(R"({"version": 1, "channels": []})") << "channels";
    QJsonArray many;
    for (int c = 0; c < 17; ++c)
        many.append(QJsonObject{{"target", QStringLiteral("IN %1").arg(c)}});
    QTest::newRow("seventeen channels")
        << QJsonDocument(QJsonObject{{"version", 1}, {"channels", many}}).toJson() << "16";
    // AD 0 names no field and gets ad_0 from its target, which clashes with the one AD 1 asks for.
    QTest::newRow("one field twice")
        << QByteArray(R"({"version": 1, "channels": [{"target": "AD 0"}, {"target": "AD 1", "field": "ad_0"}]})") << "ad_0";
    // ad_0_value is where the converted value of ad_0 goes, so a channel of that name could not be
    // told from it.
    QTest::newRow("field named as a converted value")
        << QByteArray(R"({"version": 1, "channels": [{"target": "AD 0"}, {"target": "AD 1", "field": "ad_0_value"}]})")
        << "ad_0_value";
    QTest::newRow("field not a string")
        << QByteArray(R"({"version": 1, "channels": [{"target": "AD 0", "field": 3}]})") << "\"field\"";
    QTest::newRow("empty field") << QByteArray(R"({"version": 1, "channels": [{"target": "AD 0", "field": ""}]})") << "\"field\"";
    // The raw string is cut in two to put 300 zeros into the target, a number far longer than a
    // target can have.
    QTest::newRow("no such target")
        << QByteArray(R"({"version": 1, "channels": [{"target": "AD )" + QByteArray(300, '0') + R"("}]})") << "はありません";
    // 1236 is 0x04D4, but as a JSON number; an address has to be a string.
    QTest::newRow("address that does not read")
        << QByteArray(R"({"version": 1, "channels": [{"target": "SRAM ADDRESS", "address": 1236}]})") << "\"address\"";
    // One byte past the bound. The error names the size and not the JSON, so the length is checked
    // before the text is parsed.
    QTest::newRow("far too large") << QByteArray(RemotePayload::cMaxChannelsBytes + 1, ' ') << "大きすぎます";
}

void TestMqttLines::refusedChannels()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, named);
    QString error;
    const RemotePayload::Channels channels = RemotePayload::ParseChannels(payload, error);
    // A refused payload leaves no fields behind, so a caller cannot go on with half a channel
    // list.
    QVERIFY(channels.mFields.isEmpty());
    QVERIFY2(error.contains(named), qPrintable(error));
}

void TestMqttLines::status_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<RemotePayload::Status>("status");
    QTest::addColumn<bool>("refused");

    QTest::newRow("online") << QByteArray("online") << RemotePayload::Status::Online << false;
    QTest::newRow("offline") << QByteArray("offline") << RemotePayload::Status::Offline << false;
    // In MQTT an empty retained message removes the one the broker holds, so this is no error but
    // a state that is not known.
    QTest::newRow("retained status removed") << QByteArray("") << RemotePayload::Status::Unknown << false;
    QTest::newRow("capitals") << QByteArray("Online") << RemotePayload::Status::Unknown << true;
    // The payload is compared whole and untrimmed, so even a line end at its end is refused.
    QTest::newRow("line end") << QByteArray("offline\n") << RemotePayload::Status::Unknown << true;
    QTest::newRow("something else") << QByteArray(5000, 'x') << RemotePayload::Status::Unknown << true;
}

void TestMqttLines::status()
{
    QFETCH(QByteArray, payload);
    QString error;
    QTEST(RemotePayload::ParseStatus(payload, error), "status");
    QTEST(!error.isEmpty(), "refused");
    // For the payload of 5000 bytes the error must not repeat the text at full length, as it is
    // meant to be shown and logged.
    QVERIFY(error.size() < 200);
}

void TestMqttLines::markers()
{
    const InfluxLayout layout(QStringLiteral("r1"), {channel("AD 0")});
    QString error;
    // Two markers in one message, joined by a line end with none after the last.
    const QList<RemotePayload::Marker> markers = RemotePayload::ParseMarkers(
        layout.MarkerLine(QStringLiteral("AD 0 > 4.50 V"), cNs) + '\n' + layout.MarkerLine(QStringLiteral("ポート断 3.1 s"), cNs + 9), error);
    QCOMPARE(error, QString());
    QCOMPARE(markers.size(), 2);
    QCOMPARE(markers[0].mNote, QStringLiteral("AD 0 > 4.50 V"));
    QCOMPARE(markers[1].mNs, cNs + 9);
    QCOMPARE(markers[1].mNote, QStringLiteral("ポート断 3.1 s"));

    // A note has to be a string, and it has to be the single field of its line; the integer here
    // and the second field below are each refused by naming note=.
    RemotePayload::ParseMarkers("marker,robot=r1 note=3i 1", error);
    QVERIFY(error.contains(QStringLiteral("note=")));
    RemotePayload::ParseMarkers("marker,robot=r1 note=\"a\",other=\"b\" 1", error);
    QVERIFY(error.contains(QStringLiteral("note=")));
}

QTEST_GUILESS_MAIN(TestMqttLines)
#include "tst_mqtt_lines.moc"

// The scope's profile: a file that comes back as the same channels, and bad files that are
// refused with what is wrong while the current setup stays.

#include "FileBytes.h"

#include "acquisition/AcquisitionSettings.h"
#include "scope/ScopeChannel.h"
#include "scope/ScopeProfile.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Profiles are parsed from JSON text, checked field by field against channels built by hand, then
// written and read again to show that nothing is lost. Broken texts go through a real file and
// must give an error and no channels. The last test covers the short conversion text of a channel,
// built from its scale, offset and unit alone.
class TestScopeProfile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip();
    void unknownKeysAreKept();
    void badProfiles_data();
    void badProfiles();
    void channelListCells_data();
    void channelListCells();
};

void TestScopeProfile::roundTrip()
{
    // The four channels range from nearly every key given to a target alone, so both the values
    // read and the defaults are checked.
    const QByteArray text = R"({"version": 1, "interval_ms": 20, "reconnect": true, "channels": [
        {"target": "AD 0", "name": "左足", "scale": 0.0196, "offset": 0, "unit": "V", "color": "#FF0000", "min": 0, "max": 5,
         "low": 0.5, "high": 4.5},
        {"target": "SRAM 0x0530"},
        {"target": "SRAM ADDRESS", "address": "0x04D4", "shown": false},
        {"target": "IN 12", "min": -1, "offset": -3.5}]})";
    const ScopeProfile profile = ScopeProfile::Parse(text);
    QCOMPARE(profile.mError, QString());
    QVERIFY(profile.mReconnect);
    QCOMPARE(profile.mIntervalMs, 20.0);

    // Every field of every channel, as the file says or by default.
    ScopeChannel leftFoot;
    AcquisitionSettings::TargetOfName(QStringLiteral("AD 0"), QString(), leftFoot.mTarget);
    leftFoot.mName = QStringLiteral("左足");
    // The file has "#FF0000"; the colour is kept in lower case, so the comparison needs the
    // lower-case form.
    leftFoot.mColor = QStringLiteral("#ff0000");
    leftFoot.mScale = 0.0196;
    leftFoot.mUnit = QStringLiteral("V");
    leftFoot.mMin = 0.0;
    leftFoot.mMax = 5.0;
    leftFoot.mLow = 0.5;
    leftFoot.mHigh = 4.5;
    ScopeChannel sram;
    AcquisitionSettings::TargetOfName(QStringLiteral("SRAM 0x0530"), QString(), sram.mTarget);
    // Without a "name" the channel takes its target's name. The three channels without a "color"
    // each expect a different default one.
    sram.mName = QStringLiteral("SRAM 0x0530");
    sram.mColor = QStringLiteral("#d55e00");
    ScopeChannel typed;
    AcquisitionSettings::TargetOfName(QStringLiteral("SRAM ADDRESS"), QStringLiteral("0x04D4"), typed.mTarget);
    // The expected channel comes from the same TargetOfName that the test's own lookup uses, so
    // comparing channels could not show a wrong lookup. The literal name and address here do, as
    // does the top value of 1 for "IN 12" below.
    QCOMPARE(typed.mTarget.mName, QStringLiteral("SRAM 0x04D4"));
    QCOMPARE(typed.mTarget.mAddress, 0x04D4);
    typed.mName = QStringLiteral("SRAM 0x04D4");
    typed.mColor = QStringLiteral("#009e73");
    typed.mShown = false;
    ScopeChannel input;
    AcquisitionSettings::TargetOfName(QStringLiteral("IN 12"), QString(), input.mTarget);
    QCOMPARE(input.mTarget.mMaxValue, 1);
    input.mName = QStringLiteral("IN 12");
    input.mColor = QStringLiteral("#cc79a7");
    input.mOffset = -3.5;
    input.mMin = -1.0;
    const QList<ScopeChannel> expected{leftFoot, sram, typed, input};
    QCOMPARE(profile.mChannels, expected);

    // Written and read again: the same setups, whole, and the same interval.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("robot.json"));
    ScopeProfile written = ScopeProfile::Of(profile.mChannels, 20.0);
    // Of is given only the channels and the interval, so the reconnect flag is set by hand before
    // writing.
    written.mReconnect = true;
    // Write returns the error text; an empty string means success.
    QCOMPARE(written.Write(file), QString());
    const ScopeProfile again = ScopeProfile::Read(file);
    QCOMPARE(again.mError, QString());
    QCOMPARE(again.mIntervalMs, 20.0);
    QVERIFY(again.mReconnect);
    QCOMPARE(again.mChannels, expected);

    // A typed address past four digits is written as it reads, and read back: one of six digits,
    // one with the top bit set and one past eight digits, of which the low 32 bits are kept.
    const QList<std::pair<const char *, QString>> wideAddresses{
        {"&h4d4add*", QStringLiteral("SRAM 0x4D4ADD")},
        {"&hDDDDDDDD", QStringLiteral("SRAM 0xDDDDDDDD")},
        {"&h4222FFFFFFFF=1", QStringLiteral("SRAM 0xFFFFFFFF")},
    };
    // The digits are read after "&h" up to the first character that is not hexadecimal:
    // "&h4d4add*" gives 4D4ADD, and "=1" is dropped from the last one. Of 0x4222FFFFFFFF the low
    // 32 bits are 0xFFFFFFFF.
    for (const auto &[address, name] : wideAddresses) {
        const ScopeProfile wide = ScopeProfile::Parse(
            QByteArray(R"({"version": 1, "channels": [{"target": "SRAM ADDRESS", "address": ")") + address + R"("}]})");
        QCOMPARE(wide.mError, QString());
        QCOMPARE(wide.mChannels.first().mTarget.mName, name);
        // The written form must lead to the same channel, although it need not repeat the text
        // that was typed.
        const ScopeProfile wideAgain = ScopeProfile::Parse(wide.ToJson());
        QCOMPARE(wideAgain.mError, QString());
        QCOMPARE(wideAgain.mChannels, wide.mChannels);
    }
}

void TestScopeProfile::unknownKeysAreKept()
{
    const ScopeProfile profile = ScopeProfile::Parse(
        R"({"version": 1, "trigger": {"level": 3}, "channels": [{"target": "AD 0", "filter": "median", "deadband": 0.2}]})");
    QCOMPARE(profile.mError, QString());
    // The text has no "interval_ms", so this is the default.
    QCOMPARE(profile.mIntervalMs, 500.0);
    // Read with Qt's own JSON classes instead of Parse, so the check sees what was really written.
    const QJsonObject written = QJsonDocument::fromJson(profile.ToJson()).object();
    QCOMPARE(written.value(QStringLiteral("trigger")).toObject().value(QStringLiteral("level")).toDouble(), 3.0);
    // A key that was absent and has its default value is not added on writing.
    QVERIFY(!written.contains(QStringLiteral("reconnect")));
    const QJsonObject channel = written.value(QStringLiteral("channels")).toArray().first().toObject();
    QCOMPARE(channel.value(QStringLiteral("filter")).toString(), QStringLiteral("median"));
    QCOMPARE(channel.value(QStringLiteral("deadband")).toDouble(), 0.2);
}

// Each message is only a part of the expected error, since badProfiles looks for it with contains.
// A row may therefore leave out the position or the rest of the sentence.
void TestScopeProfile::badProfiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("not JSON") << QByteArray("{\"version\": 1,") << QStringLiteral("JSON として読めません");
    // The reasons in the program's words, never the parser's English.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("ファイルが空です。");
    QTest::newRow("blank lines") << QByteArray("\n  \n") << QStringLiteral("ファイルが空です。");
    // Positions count from 1: the "y" of "yes" is the 13th character.
    QTest::newRow("a bare word") << QByteArray("{\"version\": yes}") << QStringLiteral("JSON として読めません（13 文字目: 数値として読めません）。");
    QTest::newRow("a missing comma") << QByteArray("{\"version\": 1 \"channels\": []}") << QStringLiteral("（16 文字目: オブジェクトの「,」か「}」がありません）");
    QTest::newRow("a missing colon") << QByteArray("{\"version\" 1}") << QStringLiteral("名前の後に「:」がありません");
    QTest::newRow("an open string") << QByteArray("{\"version") << QStringLiteral("文字列の「\"」が閉じていません");
    QTest::newRow("more after the end") << QByteArray("{\"version\": 1} x") << QStringLiteral("終わりの後に余計な文字があります");
    QTest::newRow("an array") << QByteArray("[1, 2]") << QStringLiteral("JSON のオブジェクトではありません。");
    QTest::newRow("no version") << QByteArray(R"({"channels": [{"target": "AD 0"}]})") << QStringLiteral("\"version\" がありません。");
    // The channel is good, so the version alone is the reason for the refusal.
    QTest::newRow("a later version") << QByteArray(R"({"version": 2, "channels": [{"target": "AD 0"}]})")
                                     << QStringLiteral("\"version\" 2 のプロファイルは読めません");
    QTest::newRow("negative interval") << QByteArray(R"({"version": 1, "interval_ms": -5, "channels": [{"target": "AD 0"}]})")
                                       << QStringLiteral("\"interval_ms\" が 0 以上の ms ではありません。");
    QTest::newRow("no channels") << QByteArray(R"({"version": 1, "channels": []})") << QStringLiteral("\"channels\" (チャンネルの一覧) がないか空です。");
    // Sixteen repeated entries, each with its comma, and a last one without make 17, one over the
    // limit.
    QTest::newRow("seventeen channels")
        << QByteArray(R"({"version": 1, "channels": [)" + QByteArray(R"({"target": "AD 0"},)").repeated(16) + R"({"target": "AD 1"}]})")
        << QStringLiteral("チャンネルは 16 個までです（17 個あります）。");
    QTest::newRow("channel not an object") << QByteArray(R"({"version": 1, "channels": ["AD 0"]})")
                                           << QStringLiteral("チャンネル 1 がオブジェクトではありません。");
    QTest::newRow("no target") << QByteArray(R"({"version": 1, "channels": [{"name": "x"}]})")
                               << QStringLiteral("チャンネル 1 に \"target\" (取得データ) がありません。");
    // Channels are numbered from 1 in messages, so the second entry is channel 2. The good first
    // entry is not kept either, as badProfiles expects an empty list.
    QTest::newRow("unknown target") << QByteArray(R"({"version": 1, "channels": [{"target": "AD 0"}, {"target": "AD 9"}]})")
                                    << QStringLiteral("チャンネル 2 の取得データ「AD 9」はありません。");
    // A number in quotes is not converted; the value must be a JSON number.
    QTest::newRow("scale a text") << QByteArray(R"({"version": 1, "channels": [{"target": "AD 0", "scale": "0.02"}]})")
                                  << QStringLiteral("チャンネル 1 の \"scale\" が数値ではありません。");
    QTest::newRow("unit a number") << QByteArray(R"({"version": 1, "channels": [{"target": "AD 0", "unit": 5}]})")
                                   << QStringLiteral("チャンネル 1 の \"unit\" が文字列ではありません。");
    QTest::newRow("colour by name") << QByteArray(R"({"version": 1, "channels": [{"target": "AD 0", "color": "red"}]})")
                                    << QStringLiteral("\"color\" が \"#rrggbb\" の形ではありません（「red」）。");
    QTest::newRow("min above max") << QByteArray(R"({"version": 1, "channels": [{"target": "AD 0", "min": 5, "max": 1}]})")
                                   << QStringLiteral("チャンネル 1 の \"min\" が \"max\" より小さくありません。");
    QTest::newRow("low above high") << QByteArray(R"({"version": 1, "channels": [{"target": "AD 0", "low": 4.5, "high": 0.5}]})")
                                    << QStringLiteral("チャンネル 1 の \"low\" が \"high\" より小さくありません。");
    QTest::newRow("high a text") << QByteArray(R"({"version": 1, "channels": [{"target": "AD 0", "high": "4.5 V"}]})")
                                 << QStringLiteral("チャンネル 1 の \"high\" が数値ではありません。");
    QTest::newRow("reconnect a text") << QByteArray(R"({"version": 1, "reconnect": "yes", "channels": [{"target": "AD 0"}]})")
                                      << QStringLiteral("\"reconnect\" が true か false ではありません。");
    QTest::newRow("shown a text") << QByteArray(R"({"version": 1, "channels": [{"target": "AD 0", "shown": "no"}]})")
                                  << QStringLiteral("\"shown\" が true か false ではありません。");
}

void TestScopeProfile::badProfiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bad.json"));
    // The text goes through a file so that Read is tested along with the parsing, including the
    // file of zero bytes.
    WriteFileBytes(file, text);
    const ScopeProfile profile = ScopeProfile::Read(file);
    QVERIFY(!profile.IsValid());
    QVERIFY2(profile.mError.contains(message), qPrintable(profile.mError));
    // A refused profile carries no half-read channels that a caller could take over by mistake.
    QVERIFY(profile.mChannels.isEmpty());
    // Only the names of keys and values are Latin; never a sentence of the parser's.
    static const QRegularExpression cEnglish(QStringLiteral("[a-z]+ [a-z]+"));
    // Two lower-case Latin words with a space between them would be a sentence. Key names pass,
    // because quotes or Japanese text stand between them.
    QVERIFY2(!cEnglish.match(profile.mError).hasMatch(), qPrintable(profile.mError));
}

void TestScopeProfile::channelListCells_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("conversion");

    // A conversion that changes nothing and has no unit gives an empty cell.
    QTest::newRow("none") << 1.0 << 0.0 << QString() << QString();
    QTest::newRow("a factor") << 0.0196 << 0.0 << QStringLiteral("V") << QStringLiteral("×0.0196 V");
    // The offset's sign is a true minus (−), while the negative factor in the last row keeps the
    // ASCII hyphen.
    QTest::newRow("a factor and a negative offset") << 0.5 << -64.0 << QStringLiteral("deg") << QStringLiteral("×0.5 −64 deg");
    QTest::newRow("a factor and an offset") << 2.0 << 1.25 << QStringLiteral("mm") << QStringLiteral("×2 +1.25 mm");
    // A factor of 1 is left out beside an offset, but the next row shows it when only a unit is
    // set, so that the unit does not stand alone.
    QTest::newRow("an offset alone") << 1.0 << 10.0 << QStringLiteral("℃") << QStringLiteral("+10 ℃");
    QTest::newRow("a unit alone") << 1.0 << 0.0 << QStringLiteral("V") << QStringLiteral("×1 V");
    QTest::newRow("a negative factor, no unit") << -0.25 << 0.0 << QString() << QStringLiteral("×-0.25");
}

void TestScopeProfile::channelListCells()
{
    QFETCH(double, scale);
    QFETCH(double, offset);
    QFETCH(QString, unit);
    // No target is set: the text must depend on these three fields only.
    ScopeChannel channel;
    channel.mScale = scale;
    channel.mOffset = offset;
    channel.mUnit = unit;
    QTEST(channel.ConversionText(), "conversion");
}

QTEST_GUILESS_MAIN(TestScopeProfile)
#include "tst_scope_profile.moc"

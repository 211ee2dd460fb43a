// marnook-record --profile: the scope's profile gives the channels, names, conversions, interval,
// limits and riding through a lost port, and the output has the converted columns and the limits'
// crossings, readable by the scope.

#include "RecorderTestSupport.h"

#include "scope/ScopeFile.h"
#include "scope/ScopeRun.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray cProfile = R"({"version": 1, "interval_ms": 0, "channels": [
    {"target": "AD 5", "name": "電池", "scale": 0.05, "offset": -1, "unit": "V"},
    {"target": "AD 7"},
    {"target": "SRAM 0x0140", "name": "flag, bits", "scale": 2, "unit": ""},
    {"target": "SRAM ADDRESS", "address": "0x0141", "scale": 1, "offset": 0.5, "unit": "x"}]})";

}

class TestRecorderProfile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesTheConvertedColumns_data();
    void writesTheConvertedColumns();
    void crossings();
    void badProfiles_data();
    void badProfiles();
};

void TestRecorderProfile::writesTheConvertedColumns_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("CSV") << QStringLiteral("run.csv");
    QTest::newRow("workbook") << QStringLiteral("run.xlsx");
}

void TestRecorderProfile::writesTheConvertedColumns()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString profile = dir.filePath(QStringLiteral("robot.json"));
    WriteFileBytes(profile, cProfile);
    const QString output = dir.filePath(name);
    const Run run = record({QStringLiteral("--demo"), QStringLiteral("--profile"), profile, QStringLiteral("--count"), QStringLiteral("8"),
                            QStringLiteral("--quiet"), QStringLiteral("--output"), output});
    QCOMPARE(run.mStatus, 0);

    if (name.endsWith(QStringLiteral(".csv"))) {
        const QList<QByteArray> lines = ReadFileBytes(output).split('\n');
        QCOMPARE(lines.at(0), QByteArray("#,Time (s),AD 5 Dec,電池 [V],AD 7 Dec,SRAM 0x0140 Dec,\"flag, bits []\",SRAM 0x0141 Dec,"
                                         "SRAM 0x0141 [x]\r"));
        QVERIFY2(lines.at(1).endsWith(",128,5.4,90,160,320,161,161.5\r"), lines.at(1).constData());
    }
    // The scope reads it with the profile's names and conversions.
    ScopeRun read;
    QCOMPARE(ScopeFile::Read(output, {}, read), QString());
    QCOMPARE(read.RowCount(), qint64(8));
    QCOMPARE(read.ChannelCount(), 4);
    QCOMPARE(read.Channel(0).mName, QStringLiteral("電池"));
    QCOMPARE(read.Channel(0).mUnit, QStringLiteral("V"));
    QCOMPARE(read.Channel(0).Converted(128), 5.4);
    QCOMPARE(read.Channel(2).mName, QStringLiteral("flag, bits"));
    QCOMPARE(read.Channel(3).mTarget.mAddress, 0x0141);
    const QList<quint8> values{128, 0x5A, 0xA0, 0xA1};
    for (int c = 0; c < 4; ++c)
        for (qint64 r = 0; r < read.RowCount(); ++r)
            QCOMPARE(read.Samples(c).Value(r), values.at(c));
}

void TestRecorderProfile::crossings()
{
    // A/D 3 is a square wave of 0 and 255 with a period of 1 s: out above 200 and back in at each
    // edge. The battery, A/D 5 = 128 × 0.02 = 2.56 V, is below its 3 V from the first sample on.
    QTemporaryDir dir;
    const QString profile = dir.filePath(QStringLiteral("watch.json"));
    WriteFileBytes(profile, R"({"version": 1, "interval_ms": 20, "reconnect": true, "channels": [
        {"target": "AD 3", "high": 200},
        {"target": "AD 5", "name": "電池", "scale": 0.02, "unit": "V", "low": 3}]})");
    const QString output = dir.filePath(QStringLiteral("watch.csv"));
    const Run run = record({QStringLiteral("--demo"), QStringLiteral("--profile"), profile, QStringLiteral("--count"), QStringLiteral("130"),
                            QStringLiteral("--output"), output});
    QCOMPARE(run.mStatus, 0);
    QVERIFY(ReadFileBytes(output).startsWith("#,Time (s),AD 3 Dec,AD 5 Dec,電池 [V],Marker\r\n"));

    // The demo board's A/D 3 is a square wave of 0 and 255, its A/D 5 stays at 128 (2.56 V): A/D 3
    // goes above 200 on each edge up and back on each edge down, the battery is below 3 V from
    // the first row on and never back.
    ScopeRun read;
    QCOMPARE(ScopeFile::Read(output, {}, read), QString());
    QCOMPARE(read.RowCount(), qint64(130));
    QList<ScopeMarker> expected;
    int level = 0;
    int out = 0;
    for (qint64 r = 0; r < read.RowCount(); ++r) {
        QVERIFY(read.Samples(0).Taken(r) && read.Samples(1).Taken(r));
        const int value = read.Samples(0).Value(r);
        QVERIFY2(value == 0 || value == 255, qPrintable(QString::number(value)));
        QCOMPARE(read.Samples(1).Value(r), quint8(128));
        if (value == 255 && level == 0) {
            expected.append({r, ScopeMarker::cLimit, QStringLiteral("AD 3 > 200")});
            ++out;
        } else if (value == 0 && level == 255) {
            expected.append({r, ScopeMarker::cLimit, QStringLiteral("AD 3 ≤ 200")});
        }
        if (r == 0)
            expected.append({0, ScopeMarker::cLimit, QStringLiteral("電池 < 3.00 V")});
        level = value;
    }
    QCOMPARE(read.Markers(), expected);
    QVERIFY2(out >= 2, "A/D 3 should have gone out at least twice");

    // Each on standard error with its time and cycle, as it came.
    const QStringList said = run.mErr.split(u'\n').filter(QRegularExpression(QStringLiteral("範囲(外|内): ")));
    QCOMPARE(said.size(), expected.size());
    QVERIFY2(QRegularExpression(QStringLiteral("^marnook-record: \\d+\\.\\d{3} s #1 範囲外: 電池 < 3\\.00 V$")).match(said.first()).hasMatch(),
             qPrintable(said.first()));
    // Counted per channel in the statistics; the profile's "reconnect" is --reconnect; the line's health.
    QVERIFY2(run.mOut.contains(QStringLiteral("[AD 3]\n")), qPrintable(run.mOut));
    QVERIFY(run.mOut.contains(QStringLiteral("範囲外へ: %1 回, 範囲内へ: %2 回\n").arg(out).arg(expected.size() - 1 - out)));
    // The battery's figures in volts under its name, as the scope shows them.
    QVERIFY2(run.mOut.contains(QStringLiteral("[電池]\n平均値: 2.56 V\n標準誤差: ±0 V\n最小値: 2.56 V\n最大値: 2.56 V\n"
                                              "データ数: 130\n合計値: 332.8 V\n範囲外へ: 1 回, 範囲内へ: 0 回\n")),
             qPrintable(run.mOut));
    QVERIFY(run.mOut.contains(QStringLiteral("ポート断: 0 回, 0.0 s\n")));
    QVERIFY(run.mOut.contains(QStringLiteral("応答のない交信: 0.00 % (0 / 260 交信)\n")));
    // The live line speaks of the channels as the crossings do: names, values in their units.
    const QRegularExpression live(QStringLiteral("^#130=> AD 3=(0|255) 電池=2\\.56 V / \\d+ms$"), QRegularExpression::MultilineOption);
    QVERIFY2(live.match(run.mErr).hasMatch(), qPrintable(run.mErr.right(400)));
}

void TestRecorderProfile::badProfiles_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QStringList none;
    QTest::newRow("not JSON") << QByteArray("{") << none << 2 << QStringLiteral("プロファイルを読めません");
    QTest::newRow("unknown target") << QByteArray(R"({"version": 1, "channels": [{"target": "AD 9"}]})") << none << 3
                                    << QStringLiteral("チャンネル 1 の取得データ「AD 9」はありません。");
    QTest::newRow("with a target") << cProfile << QStringList{QStringLiteral("--target"), QStringLiteral("AD 0")} << 2
                                   << QStringLiteral("--profile と --target は同時に指定できません");
    QTest::newRow("spreadsheet text") << cProfile << QStringList{QStringLiteral("--output"), QStringLiteral("run.xls")} << 2
                                      << QStringLiteral(".csv か .xlsx にだけ");
}

void TestRecorderProfile::badProfiles()
{
    QFETCH(QByteArray, profile);
    QFETCH(QStringList, more);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.json"));
    WriteFileBytes(file, profile);
    const Run run = record(QStringList{QStringLiteral("--demo"), QStringLiteral("--profile"), file, QStringLiteral("--count"),
                                       QStringLiteral("1")} + more);
    QTEST(run.mStatus, "status");
    QFETCH(QString, message);
    QVERIFY2(run.mErr.contains(message), qPrintable(run.mErr));
}

QTEST_GUILESS_MAIN(TestRecorderProfile)
#include "tst_recorder_profile.moc"

// marnook-record --profile: the scope's profile gives the channels, names, conversions, interval,
// limits and riding through a lost port, and the output has the converted columns and the limits'
// crossings, readable by the scope.

#include "RecorderTestSupport.h"

#include "results/ScopeFile.h"
#include "results/ScopeRun.h"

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

    // The crossings the values in the file make, worked out here, against the file's markers.
    ScopeRun read;
    QCOMPARE(ScopeFile::Read(output, {}, read), QString());
    QCOMPARE(read.RowCount(), qint64(130));
    QList<ScopeMarker> expected;
    int sides[2] = {0, 0};
    int out[2] = {0, 0};
    for (qint64 r = 0; r < read.RowCount(); ++r) {
        const int value = read.Samples(0).Value(r);
        const int side[2] = {value > 200 ? 1 : 0, read.Samples(1).Value(r) * 0.02 < 3.0 ? -1 : 0};
        const QString notes[2][2] = {{QStringLiteral("AD 3 ≤ 200"), QStringLiteral("AD 3 > 200")},
                                     {QStringLiteral("電池 ≥ 3.00 V"), QStringLiteral("電池 < 3.00 V")}};
        for (int c = 0; c < 2; ++c) {
            if (!read.Samples(c).Taken(r) || side[c] == sides[c])
                continue;
            sides[c] = side[c];
            out[c] += side[c] != 0;
            expected.append({r, notes[c][side[c] != 0]});
        }
    }
    QCOMPARE(read.Markers(), expected);
    QVERIFY2(out[0] >= 2, "A/D 3 should have gone out at least twice");
    QCOMPARE(out[1], 1);

    // Each on standard error with its time and cycle, as it came.
    const QStringList said = run.mErr.split(u'\n').filter(QRegularExpression(QStringLiteral("範囲(外|内): ")));
    QCOMPARE(said.size(), expected.size());
    QVERIFY2(QRegularExpression(QStringLiteral("^marnook-record: \\d+\\.\\d{3} s #1 範囲外: 電池 < 3\\.00 V$")).match(said.first()).hasMatch(),
             qPrintable(said.first()));
    // Counted per channel in the statistics; the profile's "reconnect" is --reconnect; the line's health.
    QVERIFY2(run.mOut.contains(QStringLiteral("[AD 3]\n")), qPrintable(run.mOut));
    QVERIFY(run.mOut.contains(QStringLiteral("範囲外へ: %1 回, 範囲内へ: %2 回\n").arg(out[0]).arg(expected.size() - 1 - out[0])));
    QVERIFY(run.mOut.contains(QStringLiteral("範囲外へ: 1 回, 範囲内へ: 0 回\n")));
    QVERIFY(run.mOut.contains(QStringLiteral("ポート断: 0 回, 0.0 s\n")));
    QVERIFY(run.mOut.contains(QStringLiteral("応答のない交信: 0.00 % (0 / 260 交信)\n")));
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

// The scope's files: a run with conversions, lost answers and markers saved and read back as CSV
// and as a workbook; the recorder's file of several targets and the main window's list opened.

#include "FileBytes.h"

#include "scope/ScopeFile.h"
#include "scope/ScopeRun.h"
#include "acquisition/AcquisitionSettings.h"
#include "scope/LimitWatch.h"
#include "scope/ScopeProfile.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

namespace {

AcquisitionTarget target(const QString &name)
{
    AcquisitionTarget t;
    if (!AcquisitionSettings::TargetOfName(name, QStringLiteral("0x0530"), t))
        qFatal("no target %s", qPrintable(name));
    return t;
}

// Three channels: a converted one named in Japanese, a plain one, a converted SRAM byte whose
// name holds a comma; answers lost here and there; markers, two of them on one row.
ScopeRun sampleRun()
{
    ScopeChannel left = ScopeChannel::OfTarget(target(QStringLiteral("AD 0")), 0);
    left.mName = QStringLiteral("左足");
    left.mScale = 0.0196;
    left.mUnit = QStringLiteral("V");
    ScopeChannel gyro = ScopeChannel::OfTarget(target(QStringLiteral("SRAM 0x0530")), 2);
    gyro.mName = QStringLiteral("gyro, x");
    gyro.mScale = -0.5;
    gyro.mOffset = 64.0;
    gyro.mUnit = QStringLiteral("deg/s");
    ScopeRun run;
    run.Reset({left, ScopeChannel::OfTarget(target(QStringLiteral("AD 7")), 1), gyro});
    for (int row = 0; row < 40; ++row) {
        const double t = 1000.0 * (20 * row + 3);
        run.AddCycle({quint32(row + 1), t,
                      {{row % 7 != 3, quint8(3 * row), t}, {row % 5 != 0, quint8(0x5A), t + 8000.0}, {true, quint8(255 - row), t + 16000.0}}},
                     1000.0);
    }
    run.AddMarker({4, ScopeMarker::cNote, QStringLiteral("転倒")});
    run.AddMarker({17, ScopeMarker::cNote, QStringLiteral("step \"2\", left")});
    run.AddMarker({17, ScopeMarker::cNote, QStringLiteral("second note")});
    // Each kind, a note that reads like a crossing, and a marker without a note.
    run.AddMarker({30, ScopeMarker::cLimit, QStringLiteral("左足 > 4.50 V")});
    run.AddMarker({30, ScopeMarker::cPortGap, QStringLiteral("ポート断 2.5 s")});
    run.AddMarker({32, ScopeMarker::cNote, QStringLiteral("AD 7 > 90")});
    run.AddMarker({35, ScopeMarker::cNote, QString()});
    return run;
}

void compareRuns(const ScopeRun &read, const ScopeRun &written)
{
    QCOMPARE(read.ChannelCount(), written.ChannelCount());
    QCOMPARE(read.RowCount(), written.RowCount());
    for (int c = 0; c < written.ChannelCount(); ++c) {
        const ScopeChannel &a = read.Channel(c);
        const ScopeChannel &b = written.Channel(c);
        QCOMPARE(a.mTarget.mName, b.mTarget.mName);
        QCOMPARE(a.mName, b.mName);
        QCOMPARE(a.mUnit, b.mUnit);
        QCOMPARE(a.mScale, b.mScale);
        QCOMPARE(a.mOffset, b.mOffset);
        for (qint64 r = 0; r < written.RowCount(); ++r) {
            QCOMPARE(read.Samples(c).Taken(r), written.Samples(c).Taken(r));
            if (written.Samples(c).Taken(r)) {
                QCOMPARE(read.Samples(c).Value(r), written.Samples(c).Value(r));
                // Seconds are written with three decimals.
                QCOMPARE(read.Samples(c).Time(r), std::round(written.Samples(c).Time(r) / 1000.0) * 1000.0);
            }
        }
    }
    QCOMPARE(read.Markers(), written.Markers());
}

}

class TestScopeFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void csvLayout();
    void crossingMarkersComeBack();
    void conversionFromTheFileAlone();
    void markersOfOlderFiles_data();
    void markersOfOlderFiles();
    void recorderFileOpens();
    void namesWithoutConversionComeBack_data();
    void namesWithoutConversionComeBack();
    void singleTargetFileOpens();
    void badFiles_data();
    void badFiles();
    void unreadableFilesAreToldInJapanese();
};

void TestScopeFiles::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("CSV") << QStringLiteral("run.csv");
    QTest::newRow("workbook") << QStringLiteral("run.xlsx");
}

void TestScopeFiles::roundTrip()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    const ScopeRun written = sampleRun();
    QCOMPARE(ScopeFile::Save(written, file), QString());
    QVERIFY(!ScopeFile::IsSingleTarget(file));

    // Read with no setup at hand: names and units from the headings, the conversion from the values.
    ScopeRun read;
    QCOMPARE(ScopeFile::Read(file, {}, read), QString());
    compareRuns(read, written);
    // Colours of channels the setup does not know are the defaults of their places.
    QCOMPARE(read.Channel(2).mColor, ScopeChannel::DefaultColor(2));

    // With the setup that made it, its colours and ranges come back too.
    QList<ScopeChannel> setup = written.Channels();
    setup[1].mColor = QStringLiteral("#123456");
    setup[1].mMin = 0.0;
    setup[1].mMax = 100.0;
    QCOMPARE(ScopeFile::Read(file, setup, read), QString());
    compareRuns(read, written);
    QCOMPARE(read.Channel(1).mColor, QStringLiteral("#123456"));
    QCOMPARE(read.Channel(1).mMax, std::optional<double>(100.0));
}

void TestScopeFiles::crossingMarkersComeBack()
{
    // A sine through both limits of a converted channel, and a plain channel beside it: each
    // crossing is a marker on its row, and comes back from the file with its note.
    ScopeChannel battery = ScopeChannel::OfTarget(target(QStringLiteral("AD 0")), 0);
    battery.mName = QStringLiteral("電池");
    battery.mScale = 0.02;
    battery.mUnit = QStringLiteral("V");
    battery.mLow = 1.0;
    battery.mHigh = 4.0;
    ScopeRun run;
    run.Reset({battery, ScopeChannel::OfTarget(target(QStringLiteral("AD 7")), 1)});
    LimitWatch watch;
    watch.Reset(run.Channels());
    for (int row = 0; row < 200; ++row) {
        const double t = 20000.0 * row;
        const auto value = quint8(std::lround(128.0 + 127.0 * std::sin(2.0 * std::numbers::pi * row / 50.0)));
        const AcquisitionCycle cycle{quint32(row + 1), t, {{true, value, t}, {row % 9 != 4, quint8(0x5A), t + 8000.0}}};
        run.AddCycle(cycle, 0.0);
        for (const LimitCrossing &crossing : watch.Take(cycle))
            run.AddMarker({row, ScopeMarker::cLimit, crossing.mNote});
    }
    run.AddMarker({120, ScopeMarker::cNote, QStringLiteral("転倒")});
    // Four periods, each out above, back, out below, back.
    QCOMPARE(run.Markers().size(), 4 * 4 + 1);
    QCOMPARE(run.Markers().at(1).mNote, QStringLiteral("電池 ≤ 4.00 V"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("watch.csv"));
    QCOMPARE(ScopeFile::Save(run, file), QString());
    ScopeRun read;
    QCOMPARE(ScopeFile::Read(file, run.Channels(), read), QString());
    compareRuns(read, run);
    // The limits are the setup's: what the file gives is the samples and the markers.
    QCOMPARE(read.Channel(0).mHigh, std::optional<double>(4.0));
}

void TestScopeFiles::csvLayout()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("run.csv"));
    QCOMPARE(ScopeFile::Save(sampleRun(), file), QString());
    const QList<QByteArray> lines = ReadFileBytes(file).split('\n');
    QCOMPARE(lines.at(0), QByteArray("#,Time (s),AD 0 Dec,AD 0 Time (s),左足 [V],AD 7 Dec,AD 7 Time (s),SRAM 0x0530 Dec,"
                                     "SRAM 0x0530 Time (s),\"gyro, x [deg/s]\",Marker,Marker kind\r"));
    // Row 1: the second channel's answer lost; row 4 (3 ms + 60 ms) the first channel's.
    QCOMPARE(lines.at(1), QByteArray("1,0.002,0,0.002,0,,,255,0.018,-63.5,,\r"));
    QCOMPARE(lines.at(4), QByteArray("4,0.070,,,,90,0.070,252,0.078,-62,,\r"));
    QCOMPARE(lines.at(5), QByteArray("5,0.082,12,0.082,0.2352,90,0.090,251,0.098,-61.5,転倒,note\r"));
    // Row 18: the first answer lost, so the row has the second's time; a note with a quote, a
    // comma and a second note on the next line, their kinds likewise.
    QCOMPARE(lines.at(18), QByteArray("18,0.350,,,,90,0.350,238,0.358,-55,\"step \"\"2\"\", left"));
    QCOMPARE(lines.at(19), QByteArray("second note\",\"note"));
    QCOMPARE(lines.at(20), QByteArray("note\"\r"));
    // Two kinds on one row; a marker without a note keeps its line.
    QCOMPARE(lines.at(33), QByteArray("31,0.602,90,0.602,1.764,,,225,0.618,-48.5,\"左足 > 4.50 V"));
    QCOMPARE(lines.at(34), QByteArray("ポート断 2.5 s\",\"limit"));
    QCOMPARE(lines.at(35), QByteArray("port gap\"\r"));
    QCOMPARE(lines.at(37), QByteArray("33,0.642,96,0.642,1.8816,90,0.650,223,0.658,-47.5,AD 7 > 90,note\r"));
    QCOMPARE(lines.at(40), QByteArray("36,0.702,105,0.702,2.058,,,220,0.718,-46,,note\r"));
}

void TestScopeFiles::conversionFromTheFileAlone()
{
    // A file written elsewhere: the scale and offset are found again from the values.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("hand.csv"));
    WriteFileBytes(file, "#,Time (s),AD 1 Dec,角度 [deg]\r\n1,0.000,10,-7.5\r\n2,0.010,,\r\n3,0.020,250,52.5\r\n");
    ScopeRun run;
    QCOMPARE(ScopeFile::Read(file, {}, run), QString());
    QCOMPARE(run.Channel(0).mScale, 0.25);
    QCOMPARE(run.Channel(0).mOffset, -10.0);
    QCOMPARE(run.Channel(0).mName, QStringLiteral("角度"));
    QVERIFY(!run.Samples(0).Taken(1));
    QCOMPARE(run.Samples(0).Time(1), 10000.0);
}

void TestScopeFiles::markersOfOlderFiles_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("kind");

    QTest::newRow("the person's") << QStringLiteral("転倒") << int(ScopeMarker::cNote);
    QTest::newRow("out above") << QStringLiteral("AD 1 > 200") << int(ScopeMarker::cLimit);
    QTest::newRow("back in, with a unit") << QStringLiteral("電池 ≥ 3.00 V") << int(ScopeMarker::cLimit);
    QTest::newRow("below a negative limit") << QStringLiteral("角度 < -12.5 deg") << int(ScopeMarker::cLimit);
    QTest::newRow("port away") << QStringLiteral("ポート断") << int(ScopeMarker::cPortGap);
    QTest::newRow("port back") << QStringLiteral("ポート断 12.3 s") << int(ScopeMarker::cPortGap);
    QTest::newRow("about the port") << QStringLiteral("ポート断の前に転倒") << int(ScopeMarker::cNote);
    QTest::newRow("a comparison without a number") << QStringLiteral("left > right") << int(ScopeMarker::cNote);
}

void TestScopeFiles::markersOfOlderFiles()
{
    // A file saved before markers kept their kind, as the recorder still writes it: the kind is
    // told from the note.
    QFETCH(QString, note);
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.csv"));
    WriteFileBytes(file, "#,Time (s),AD 1 Dec,Marker\r\n1,0.000,10,\r\n2,0.010,11,\"" + note.toUtf8() + "\"\r\n");
    ScopeRun run;
    QCOMPARE(ScopeFile::Read(file, {}, run), QString());
    QCOMPARE(run.Markers(), (QList<ScopeMarker>{{1, ScopeMarker::Kind(kind), note}}));
}

void TestScopeFiles::recorderFileOpens()
{
    // The recorder itself, with the demo board, whose A/D 5 is 128, A/D 7 0x5A and SRAM 0x0140 0xA0.
    QTemporaryDir dir;
    for (const QString &name : {QStringLiteral("rec.csv"), QStringLiteral("rec.xlsx")}) {
        const QString file = dir.filePath(name);
        QProcess recorder;
        recorder.start(QStringLiteral(MARNOOK_RECORD_PATH),
                       {QStringLiteral("--demo"), QStringLiteral("--target"), QStringLiteral("AD 5"), QStringLiteral("--target"),
                        QStringLiteral("AD 7"), QStringLiteral("--target"), QStringLiteral("SRAM 0x0140"), QStringLiteral("--interval"),
                        QStringLiteral("0"), QStringLiteral("--count"), QStringLiteral("25"), QStringLiteral("--quiet"),
                        QStringLiteral("--output"), file});
        QVERIFY(recorder.waitForFinished(60000));
        QCOMPARE(recorder.exitCode(), 0);
        ScopeRun run;
        QCOMPARE(ScopeFile::Read(file, {}, run), QString());
        QCOMPARE(run.ChannelCount(), 3);
        QCOMPARE(run.RowCount(), qint64(25));
        const QList<quint8> values{128, 0x5A, 0xA0};
        // A busy machine may keep the demo board waiting inside a command, and the link give
        // that exchange up: its cell stays empty. A value is never another channel's.
        int lost = 0;
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(run.Channel(c).mName, (QStringList{QStringLiteral("AD 5"), QStringLiteral("AD 7"), QStringLiteral("SRAM 0x0140")}).at(c));
            QVERIFY(!run.Channel(c).HasConversion());
            for (qint64 r = 0; r < 25; ++r) {
                if (!run.Samples(c).Taken(r)) {
                    ++lost;
                    continue;
                }
                QCOMPARE(run.Samples(c).Value(r), values.at(c));
            }
        }
        QVERIFY2(lost <= 3, qPrintable(QString::number(lost)));
    }
}

void TestScopeFiles::namesWithoutConversionComeBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("recorder");
    QTest::newRow("saved as CSV") << QStringLiteral("named.csv") << false;
    QTest::newRow("saved as a workbook") << QStringLiteral("named.xlsx") << false;
    QTest::newRow("recorded with a profile") << QStringLiteral("named.csv") << true;
}

// A channel named by the person, with no conversion, keeps its name through its file, whoever
// wrote it; a channel called as its target gets no column more.
void TestScopeFiles::namesWithoutConversionComeBack()
{
    QFETCH(QString, name);
    QFETCH(bool, recorder);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    if (recorder) {
        const QString profile = dir.filePath(QStringLiteral("named.json"));
        WriteFileBytes(profile, R"({"version": 1, "interval_ms": 0, "channels": [{"target": "AD 2", "name": "センサ"}, {"target": "AD 5"}]})");
        QProcess process;
        process.start(QStringLiteral(MARNOOK_RECORD_PATH), {QStringLiteral("--demo"), QStringLiteral("--profile"), profile, QStringLiteral("--count"),
                                                            QStringLiteral("6"), QStringLiteral("--quiet"), QStringLiteral("--output"), file});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
    } else {
        ScopeChannel sensor = ScopeChannel::OfTarget(target(QStringLiteral("AD 2")), 0);
        sensor.mName = QStringLiteral("センサ");
        ScopeRun run;
        run.Reset({sensor, ScopeChannel::OfTarget(target(QStringLiteral("AD 5")), 1)});
        for (int row = 0; row < 6; ++row)
            run.AddRow({{true, quint8(row)}, {row != 2, quint8(128)}}, {row * 20000.0, row * 20000.0 + 5000.0});
        QCOMPARE(ScopeFile::Save(run, file), QString());
    }
    if (name.endsWith(QStringLiteral(".csv")))
        QVERIFY(ReadFileBytes(file).startsWith(recorder ? "#,Time (s),AD 2 Dec,センサ [],AD 5 Dec\r\n"
                                                        : "#,Time (s),AD 2 Dec,AD 2 Time (s),センサ [],AD 5 Dec,AD 5 Time (s),Marker,"));

    // Read with no setup, and with a setup that calls the same target otherwise: the file's name.
    ScopeChannel old = ScopeChannel::OfTarget(target(QStringLiteral("AD 2")), 0);
    old.mName = QStringLiteral("古い名前");
    for (const QList<ScopeChannel> &setup : {QList<ScopeChannel>{}, QList<ScopeChannel>{old}}) {
        ScopeRun read;
        QCOMPARE(ScopeFile::Read(file, setup, read), QString());
        QCOMPARE(read.ChannelCount(), 2);
        QCOMPARE(read.RowCount(), qint64(6));
        QCOMPARE(read.Channel(0).mName, QStringLiteral("センサ"));
        QCOMPARE(read.Channel(1).mName, QStringLiteral("AD 5"));
        for (int c = 0; c < 2; ++c)
            QVERIFY2(!read.Channel(c).HasConversion(), qPrintable(read.Channel(c).ConversionText()));
        QCOMPARE(read.Channel(0).mTarget.mName, QStringLiteral("AD 2"));
    }
}

void TestScopeFiles::singleTargetFileOpens()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("IN 3 001.csv"));
    WriteFileBytes(file, "#,Dec,Hex,Time (s)\r\n1,0,00,0.000\r\n2,1,01,0.050\r\n");
    QVERIFY(ScopeFile::IsSingleTarget(file));
    ScopeRun run;
    QCOMPARE(ScopeFile::Read(file, {}, run), QString());
    QCOMPARE(run.ChannelCount(), 1);
    QCOMPARE(run.Channel(0).mTarget.mName, QStringLiteral("IN 3"));
    QCOMPARE(run.Channel(0).mTarget.mMaxValue, 1);
    QCOMPARE(run.Samples(0).Value(1), quint8(1));
    QCOMPARE(run.Samples(0).Time(1), 50000.0);
}

void TestScopeFiles::badFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << QByteArray() << QStringLiteral("ファイルが空です。");
    QTest::newRow("a heading alone") << QByteArray("#,Time (s),AD 0 Dec,AD 1 Dec,AD 2 Dec,AD 3 Dec\r\n")
                                     << QStringLiteral("データの行がありません（見出しだけです）。");
    QTest::newRow("a heading and blank lines") << QByteArray("#,Time (s),AD 1 Dec\r\n\r\n\r\n") << QStringLiteral("データの行がありません");
    QTest::newRow("another heading") << QByteArray("a,b,c\r\n") << QStringLiteral("1行目を読めませんでした。見出しが");
    QTest::newRow("unknown target") << QByteArray("#,Time (s),AD 9 Dec\r\n") << QStringLiteral("見出し「AD 9 Dec」の取得データがわかりません。");
    QTest::newRow("unknown column") << QByteArray("#,Time (s),AD 1 Dec,Notes\r\n") << QStringLiteral("見出し「Notes」は読めません。");
    QTest::newRow("row number skipped") << QByteArray("#,Time (s),AD 1 Dec\r\n1,0.0,5\r\n3,0.1,5\r\n") << QStringLiteral("3行目を読めませんでした。「#」が 2 ではありません");
    QTest::newRow("value too large") << QByteArray("#,Time (s),AD 1 Dec\r\n1,0.0,256\r\n") << QStringLiteral("「AD 1 Dec」が 0〜255 の整数ではありません");
    QTest::newRow("time goes back") << QByteArray("#,Time (s),AD 1 Dec\r\n1,0.5,1\r\n2,0.4,1\r\n") << QStringLiteral("3行目を読めませんでした。時刻が前の行より前です。");
    QTest::newRow("open quote") << QByteArray("#,Time (s),AD 1 Dec,Marker\r\n1,0.0,1,\"note\r\n") << QStringLiteral("引用符が閉じていません。");
    QTest::newRow("short row") << QByteArray("#,Time (s),AD 1 Dec,AD 2 Dec\r\n1,0.0,1\r\n") << QStringLiteral("列の数が 4 ではありません。");
}

void TestScopeFiles::badFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bad.csv"));
    WriteFileBytes(file, text);
    ScopeRun run = sampleRun();
    const QString error = ScopeFile::Read(file, {}, run);
    QVERIFY2(error.contains(message), qPrintable(error));
    // The run that was there stays.
    QCOMPARE(run.RowCount(), qint64(40));
}

// A file that is not there, or a folder, is told in the program's words, as the profile's files are.
void TestScopeFiles::unreadableFilesAreToldInJapanese()
{
    QTemporaryDir dir;
    static const QRegularExpression cEnglish(QStringLiteral("[A-Za-z]+ [a-z]+"));
    for (const QString &path : {dir.filePath(QStringLiteral("gone.csv")), dir.path()}) {
        ScopeRun run;
        const QString problem = ScopeFile::Read(path, {}, run);
        QVERIFY2(problem.startsWith(QStringLiteral("ファイルを読めませんでした。（")), qPrintable(problem));
        QVERIFY2(!cEnglish.match(problem).hasMatch(), qPrintable(problem));
        const ScopeProfile profile = ScopeProfile::Read(path);
        QVERIFY2(profile.mError.startsWith(QStringLiteral("ファイルを読めませんでした。（")), qPrintable(profile.mError));
        QVERIFY2(!cEnglish.match(profile.mError).hasMatch(), qPrintable(profile.mError));
    }
}

QTEST_GUILESS_MAIN(TestScopeFiles)
#include "tst_scope_files.moc"

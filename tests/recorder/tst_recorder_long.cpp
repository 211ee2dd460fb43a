// marnook-record left running: several targets, rows on disk as they come, a lost port ridden
// through, a full disk, a lossy line. Against the board simulator on a pseudo-terminal.

#include "BoardSimProcess.h"
#include "RecorderTestSupport.h"
#include "ResyncLog.h"
#include "WorkbookCells.h"
#include "recorder/RecorderOptions.h"
#include "link/TransSepaWindow.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString cRecorder = QStringLiteral(MARNOOK_RECORD_PATH);

// A workbook's sheet of rows as the same table: the cells as a reader of workbooks sees them.
Table tableOf(const QList<QStringList> &sheet)
{
    Table table;
    for (qsizetype i = 0; i < sheet.size(); ++i) {
        QList<QByteArray> fields;
        for (const QString &cell : sheet.at(i))
            fields << cell.toUtf8();
        (i == 0 ? table.mHeading : table.mRows.emplace_back()) = fields;
    }
    return table;
}

QList<quint8> column(const Table &table, int index)
{
    QList<quint8> values;
    for (const QList<QByteArray> &row : table.mRows)
        values << quint8(row.value(index).toInt());
    return values;
}

}

class TestRecorderLong : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void severalTargets_data();
    void severalTargets();
    void killedRunLeavesItsRows();
    void replug_data();
    void replug();
    void sizeLimit();
};

// The SRAM bytes 0140.. hold A0.., A/D 5 is 128 and A/D 7 5A on the simulated board: a value in
// a target's column shows whose answer it was.
void TestRecorderLong::severalTargets_data()
{
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("timesEach");
    QTest::newRow("two") << QStringList{"SRAM 0x0140", "AD 5"} << QList<int>{0xA0, 128} << "run.csv" << true;
    QTest::newRow("three") << QStringList{"AD 7", "SRAM 0x0142", "AD 5"} << QList<int>{0x5A, 0xA2, 128} << "run.csv"
                           << true;
    QTest::newRow("two, workbook") << QStringList{"SRAM 0x0141", "AD 7"} << QList<int>{0xA1, 0x5A} << "run.xlsx"
                                   << false;
    QTest::newRow("three, workbook, each time") << QStringList{"AD 7", "SRAM 0x0142", "AD 5"}
                                                << QList<int>{0x5A, 0xA2, 128} << "run.xlsx" << true;
}

// Lost and late answers on the line: every value stays under its own target, and no request
// overlaps an answer still owed. A workbook is read back by a reader of workbooks.
void TestRecorderLong::severalTargets()
{
    QFETCH(QStringList, targets);
    QFETCH(QList<int>, values);
    QFETCH(QString, name);
    QFETCH(bool, timesEach);
    // The board forgets an exchange whose answer was lost before the host gives it up.
    BoardSimProcess board({QStringLiteral("--drop"), QStringLiteral("0.1"), QStringLiteral("--late"), QStringLiteral("30"),
                           QStringLiteral("--seed"), QStringLiteral("7")});
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString output = dir.filePath(name);
    QStringList arguments{QStringLiteral("--port"), board.devicePath(), QStringLiteral("--interval"), QStringLiteral("0"),
                          QStringLiteral("--count"), QStringLiteral("6"), QStringLiteral("--output"), output};
    if (timesEach)
        arguments << QStringLiteral("--times") << QStringLiteral("each");
    for (const QString &target : targets)
        arguments << QStringLiteral("--target") << target;
    const Run run = record(arguments);
    QVERIFY2(run.mStatus == 0, qPrintable(run.mErr));
    QVERIFY(!QFileInfo::exists(output + QStringLiteral(".part")));

    const bool workbook = name.endsWith(QStringLiteral(".xlsx"));
    WorkbookSheets sheets;
    Table table;
    if (workbook) {
        QString error;
        sheets = ReadWorkbookCells(output, &error);
        QVERIFY2(sheets.size() == 2, qPrintable(error));
        table = tableOf(sheets.value(QStringLiteral("データ一覧")));
    } else {
        table = parseTable(ReadFileBytes(output));
        QVERIFY(table.mWhole);
    }
    const int stride = timesEach ? 2 : 1;
    QList<QByteArray> heading{"#", "Time (s)"};
    for (const QString &target : targets) {
        heading << target.toUtf8() + " Dec";
        if (timesEach)
            heading << target.toUtf8() + " Time (s)";
    }
    QCOMPARE(table.mHeading, heading);
    QCOMPARE(table.mRows.size(), 6);
    QList<int> answeredOf(targets.size(), 0);
    int answered = 0;
    for (qsizetype r = 0; r < table.mRows.size(); ++r) {
        const QList<QByteArray> &row = table.mRows.at(r);
        QCOMPARE(row.size(), heading.size());
        QCOMPARE(row.at(0).toInt(), int(r + 1));
        QVERIFY(row.at(1).toDouble() >= 0.0);
        for (qsizetype t = 0; t < targets.size(); ++t) {
            const QByteArray value = row.at(2 + stride * t);
            if (timesEach)
                QCOMPARE(value.isEmpty(), row.at(3 + stride * t).isEmpty());
            if (value.isEmpty())
                continue;
            ++answered;
            ++answeredOf[t];
            QCOMPARE(value.toInt(), values.at(t));
        }
    }
    QVERIFY(answered >= 6);
    for (qsizetype t = 0; t < targets.size(); ++t)
        QVERIFY2(run.mOut.contains(u'[' + targets.at(t) + QStringLiteral("]\n")), qPrintable(run.mOut));
    if (workbook) {
        // The statistics: a column per target under its name, counted from that target's answers.
        const QList<QStringList> statistics = sheets.value(QStringLiteral("統計"));
        QCOMPARE(statistics.size(), 7);
        QCOMPARE(statistics.at(0), QStringList{QString()} + targets);
        QCOMPARE(statistics.at(5).value(0), QStringLiteral("データ数"));
        for (qsizetype t = 0; t < targets.size(); ++t) {
            QCOMPARE(statistics.at(5).value(t + 1), QString::number(answeredOf.at(t)));
            if (answeredOf.at(t) > 0) {
                QCOMPARE(statistics.at(3).value(t + 1), QString::number(values.at(t)));
                QCOMPARE(statistics.at(4).value(t + 1), QString::number(values.at(t)));
            }
        }
    }
    QVERIFY2(board.notes().join(' ').contains("drop"), board.notes().join('\n').constData());

    // A byte goes to the board only when its last one was answered, or given up as lost, never
    // sooner than the shortest stall (the link's resync sequence is paced by its answers and goes
    // on without a lost one).
    QVERIFY2(board.nonReads().isEmpty(), board.nonReads().constData());
    double lastHost = -1.0;
    bool owed = false;
    for (const SimLogEntry &entry : withoutResyncs(board.log())) {
        if (!entry.mFromHost) {
            owed = false;
            continue;
        }
        if (lastHost >= 0.0)
            QVERIFY2(!owed || entry.mMicros - lastHost >= 0.9 * TransSepaWindow::cStallFloorMicros,
                     qPrintable(QStringLiteral("host byte at %1 µs overlaps").arg(entry.mMicros)));
        lastHost = entry.mMicros;
        owed = true;
    }
}

void TestRecorderLong::killedRunLeavesItsRows()
{
    BoardSimProcess board(cSteadyBoard);
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("run.csv"));
    const QString part = output + QStringLiteral(".part");
    const QStringList arguments{QStringLiteral("--port"), board.devicePath(), QStringLiteral("--target"), QStringLiteral("AD 1"),
                                QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--flush-ms"),
                                QStringLiteral("100"), QStringLiteral("--quiet"), QStringLiteral("--output"), output};
    QProcess process;
    process.start(cRecorder, arguments);
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(ReadFileBytes(part).count('\n') > 30, 60000);
    process.kill();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);

    // Readable as it is: the heading and whole rows, each the board's answer to its request.
    QVERIFY(!QFileInfo::exists(output));
    const QByteArray left = ReadFileBytes(part);
    const Table table = parseTable(left);
    QVERIFY(table.mWhole);
    QCOMPARE(table.mHeading, (QList<QByteArray>{"#", "Dec", "Hex", "Time (s)"}));
    QVERIFY(table.mRows.size() >= 30);
    const QList<quint8> answers = board.exchangeValues(3);
    QVERIFY(answers.size() >= table.mRows.size());
    QCOMPARE(column(table, 1), answers.mid(0, table.mRows.size()));
    for (qsizetype r = 0; r < table.mRows.size(); ++r)
        QCOMPARE(table.mRows.at(r).at(0).toInt(), int(r + 1));

    // The same command again, as a service manager restarts it: the part is kept under a name
    // that says what it is, and the new run goes on beside it.
    const QString recovered = dir.filePath(QStringLiteral("run.recovered-1.csv"));
    const QStringList again = arguments + QStringList{QStringLiteral("--count"), QStringLiteral("3")};
    Run run = record(again);
    QVERIFY2(run.mStatus == 0, qPrintable(run.mErr));
    QCOMPARE(ReadFileBytes(recovered), left);
    QVERIFY2(run.mErr.contains(recovered), qPrintable(run.mErr));
    QCOMPARE(parseTable(ReadFileBytes(output)).mRows.size(), 3);
    QVERIFY(!QFileInfo::exists(part));

    // And again: the file the last run made is not this run's, and stays too.
    const QByteArray secondRun = ReadFileBytes(output);
    run = record(again);
    QVERIFY2(run.mStatus == 0, qPrintable(run.mErr));
    QCOMPARE(ReadFileBytes(dir.filePath(QStringLiteral("run.previous-1.csv"))), secondRun);
    QCOMPARE(ReadFileBytes(recovered), left);
    QVERIFY2(run.mErr.contains(QStringLiteral("run.previous-1.csv")), qPrintable(run.mErr));
    QCOMPARE(parseTable(ReadFileBytes(output)).mRows.size(), 3);
}

void TestRecorderLong::replug_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("waits for the port") << true;
    QTest::newRow("ends as before") << false;
}

// The cable is pulled after the fifth exchange and plugged back in 600 ms later.
void TestRecorderLong::replug()
{
    QFETCH(bool, reconnect);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board"));
    BoardSimProcess board({QStringLiteral("--hang-up-after"), QStringLiteral("5"), QStringLiteral("--hang-up-for"),
                           QStringLiteral("600"), QStringLiteral("--link"), link, QStringLiteral("--idle-reset"),
                           QStringLiteral("0")});
    QVERIFY(board.start());
    const QString output = dir.filePath(QStringLiteral("run.csv"));
    QStringList arguments{QStringLiteral("--port"), link, QStringLiteral("--target"), QStringLiteral("AD 1"),
                          QStringLiteral("--interval"), QStringLiteral("20"), QStringLiteral("--count"),
                          QStringLiteral("12"), QStringLiteral("--output"), output};
    if (reconnect)
        arguments << QStringLiteral("--reconnect");
    const Run run = record(arguments);
    const Table table = parseTable(ReadFileBytes(output));
    // The request cut by the hang-up is finished by the link's resync once the line is back: the
    // board's answers to the whole requests are the samples.
    const QList<quint8> answers = board.commandValues(QByteArray::fromHex("E20100"));
    QVERIFY2(board.nonReads().isEmpty(), board.nonReads().constData());
    if (!reconnect) {
        QCOMPARE(run.mStatus, int(RecorderOptions::cExitPort));
        QVERIFY2(run.mErr.contains(QStringLiteral("接続が切れました")), qPrintable(run.mErr));
        QCOMPARE(table.mRows.size(), 5);
        QCOMPARE(column(table, 1), answers.mid(0, 5));
        return;
    }
    QVERIFY2(run.mStatus == 0, qPrintable(run.mErr));
    QVERIFY2(run.mErr.contains(QStringLiteral("再接続しました")), qPrintable(run.mErr));
    QVERIFY2(run.mOut.contains(QStringLiteral("ポート断: 1 回")), qPrintable(run.mOut));
    // One run: numbering goes on, no sample lost or doubled, and the time shows the gap.
    QCOMPARE(table.mRows.size(), 12);
    QCOMPARE(column(table, 1), answers.mid(0, 12));
    QCOMPARE(answers.size(), 12);
    for (qsizetype r = 0; r < table.mRows.size(); ++r)
        QCOMPARE(table.mRows.at(r).at(0).toInt(), int(r + 1));
    const double gap = table.mRows.at(5).at(3).toDouble() - table.mRows.at(4).at(3).toDouble();
    QVERIFY2(gap >= 0.6, qPrintable(QString::number(gap)));
}

void TestRecorderLong::sizeLimit()
{
    BoardSimProcess board(cSteadyBoard);
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("run.csv"));
    // The process may write files of 1000 bytes at most (as FAT32 stops a file at 4 GiB): told as
    // what it is, not as a full disk.
    QProcess process;
    process.start(QStringLiteral("prlimit"), {QStringLiteral("--fsize=1000"), QStringLiteral("--"), cRecorder,
                                              QStringLiteral("--port"), board.devicePath(), QStringLiteral("--target"),
                                              QStringLiteral("AD 1"), QStringLiteral("--interval"), QStringLiteral("0"),
                                              QStringLiteral("--output"), output});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), int(RecorderOptions::cExitOutput));
    QVERIFY2(err.contains(QStringLiteral("ファイルが大きすぎます")), qPrintable(err));

    // What was written stays, whole rows only, each the board's answer.
    const QByteArray kept = ReadFileBytes(output + QStringLiteral(".part"));
    QVERIFY(kept.size() <= 1000);
    const Table table = parseTable(kept);
    QVERIFY(table.mWhole);
    QVERIFY(table.mRows.size() >= 10);
    QCOMPARE(column(table, 1), board.exchangeValues(3).mid(0, table.mRows.size()));
    QVERIFY2(err.contains(QStringLiteral("それまでの %1 行").arg(table.mRows.size())), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestRecorderLong)
#include "tst_recorder_long.moc"

// marnook-record on a line or a board that fails it: lost, held-up and stray answers, a board
// that falls silent. The board never gets anything but reads, and every row holds what was asked
// for. Against the board simulator on a pseudo-terminal.

#include "BoardSimProcess.h"
#include "RecorderTestSupport.h"
#include "recorder/RecorderOptions.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestRecorderFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstAnswerLostStillRecords();
    void badLinesNeverMoveTheBoard_data();
    void badLinesNeverMoveTheBoard();
    void boardFallsSilent_data();
    void boardFallsSilent();
    void neverAnsweringBoardIsToldAtOnce_data();
    void neverAnsweringBoardIsToldAtOnce();
};

void TestRecorderFaults::firstAnswerLostStillRecords()
{
    // With this seed the board's very first answer is lost.
    BoardSimProcess board({QStringLiteral("--drop"), QStringLiteral("0.15"), QStringLiteral("--seed"), QStringLiteral("1")});
    QVERIFY(board.start());
    const Run run = record({QStringLiteral("--port"), board.devicePath(), QStringLiteral("--target"),
                            QStringLiteral("SRAM 0x0140"), QStringLiteral("--interval"), QStringLiteral("0"),
                            QStringLiteral("--count"), QStringLiteral("3")});
    QVERIFY2(run.mStatus == 0, qPrintable(run.mErr));
    QVERIFY(run.mOut.contains(QStringLiteral("データ数: 3\n")));
    QVERIFY(run.mOut.contains(QStringLiteral("最小値: 160\n")));
    QVERIFY(run.mOut.contains(QStringLiteral("最大値: 160\n")));
    const QList<SimLogEntry> log = board.log();
    QVERIFY(!log.isEmpty() && log.first().mFromHost);
    QVERIFY2(log.size() < 2 || log.at(1).mFromHost, "the first answer came");
}

// Answers held up, lost or followed by stray bytes, on a board that forgets a half-done command
// after a pause and on one that keeps it: the board only ever reads, and every row holds the
// byte asked for.
void TestRecorderFaults::badLinesNeverMoveTheBoard_data()
{
    QTest::addColumn<QStringList>("faults");
    const QString keeps = QStringLiteral("--keep-partial");
    QTest::newRow("held up 1.3 s, forgets") << QStringList{QStringLiteral("--stall"), QStringLiteral("1300"),
                                                           QStringLiteral("--stall-share"), QStringLiteral("0.1")};
    QTest::newRow("lost, keeps") << QStringList{QStringLiteral("--drop"), QStringLiteral("0.1"), keeps};
    QTest::newRow("stray bytes, keeps") << QStringList{QStringLiteral("--extra"), QStringLiteral("1"), keeps};
}

void TestRecorderFaults::badLinesNeverMoveTheBoard()
{
    QFETCH(QStringList, faults);
    BoardSimProcess board(faults);
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("run.csv"));
    const Run run = record({QStringLiteral("--port"), board.devicePath(), QStringLiteral("--target"),
                            QStringLiteral("SRAM 0x0141"), QStringLiteral("--target"), QStringLiteral("AD 7"),
                            QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--count"),
                            QStringLiteral("6"), QStringLiteral("--output"), output});
    QVERIFY2(run.mStatus == 0, qPrintable(run.mErr));
    const Table table = parseTable(ReadFileBytes(output));
    QCOMPARE(table.mRows.size(), 6);
    for (const QList<QByteArray> &row : table.mRows) {
        QVERIFY(row.at(2).isEmpty() || row.at(2) == "161");
        QVERIFY(row.at(3).isEmpty() || row.at(3) == "90");
    }
    QVERIFY2(board.nonReads().isEmpty(), board.nonReads().constData());
}

// A board that answers and then falls silent: the rows it answered are kept in FILE and the run
// ends with its own status after the stated silence; one that never answered ends with 6.
void TestRecorderFaults::boardFallsSilent_data()
{
    QTest::addColumn<QString>("stopAfter");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("rows");
    QTest::newRow("answered the first cycle") << QStringLiteral("4") << int(RecorderOptions::cExitSilent) << 1;
    QTest::newRow("never answered") << QStringLiteral("0") << int(RecorderOptions::cExitNoAnswer) << -1;
}

void TestRecorderFaults::boardFallsSilent()
{
    QFETCH(QString, stopAfter);
    QFETCH(int, status);
    QFETCH(int, rows);
    BoardSimProcess board({QStringLiteral("--fast"), QStringLiteral("--stop-after"), stopAfter});
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("run.csv"));
    QStringList arguments{QStringLiteral("--port"), board.devicePath(), QStringLiteral("--interval"), QStringLiteral("20"),
                          QStringLiteral("--silence-timeout"), QStringLiteral("4"), QStringLiteral("--output"), output};
    for (const char *target : {"AD 1", "AD 2", "AD 3", "AD 4"})
        arguments << QStringLiteral("--target") << QString::fromLatin1(target);
    QElapsedTimer took;
    took.start();
    const Run run = record(arguments);
    QCOMPARE(run.mStatus, status);
    QVERIFY(!QFileInfo::exists(output + QStringLiteral(".part")));
    if (rows < 0) {
        QVERIFY(!QFileInfo::exists(output));
        return;
    }
    QVERIFY2(run.mErr.contains(QStringLiteral("コントローラーが応答しなくなりました")), qPrintable(run.mErr));
    QVERIFY(took.elapsed() >= 4000);
    const Table table = parseTable(ReadFileBytes(output));
    QCOMPARE(table.mRows.size(), rows);
    QCOMPARE(table.mRows.first().at(0), QByteArray("1"));
    QVERIFY(!table.mRows.first().at(2).isEmpty());
}

// A board that never answers is said to be silent while the recorder still waits, with how much
// longer it waits; then it gives up after the wait asked for, however seldom the interval asks.
void TestRecorderFaults::neverAnsweringBoardIsToldAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("wait");
    QTest::newRow("one target") << QStringList{"--interval", "0", "--no-answer-timeout", "3"} << 3;
    // One request in 20 s: waiting for lost exchanges would take a minute.
    QTest::newRow("several targets, a long interval")
        << QStringList{"--interval", "20000", "--target", "AD 1", "--target", "AD 2", "--no-answer-timeout", "2"} << 2;
}

void TestRecorderFaults::neverAnsweringBoardIsToldAtOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, wait);
    BoardSimProcess board({QStringLiteral("--fast"), QStringLiteral("--stop-after"), QStringLiteral("0")});
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("run.csv"));
    QProcess process;
    process.start(QStringLiteral(MARNOOK_RECORD_PATH),
                  QStringList{QStringLiteral("--port"), board.devicePath(), QStringLiteral("--output"), output} + arguments);
    QVERIFY(process.waitForStarted());
    QString err;
    const QString told = QStringLiteral("marnook-record: コントローラーが応答しません: %1 (あと ").arg(board.devicePath());
    QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(process.readAllStandardError())).contains(u'\n'), 60000);
    // Said while the recorder still waits, as the first thing it says.
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY2(err.startsWith(told), qPrintable(err));
    // The silence is told after a second of it: the rest of the wait is what is left.
    const QRegularExpressionMatch left = QRegularExpression(QStringLiteral("あと (\\d+) 秒待ちます")).match(err);
    QVERIFY2(left.hasMatch(), qPrintable(err));
    QCOMPARE(left.captured(1).toInt(), wait - 1);

    QVERIFY(process.waitForFinished(60000));
    err += QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), int(RecorderOptions::cExitNoAnswer));
    const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.last().contains(QStringLiteral("(%1 秒待ちましたが一度も応答がありません。").arg(wait)), qPrintable(err));
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(!QFileInfo::exists(output + QStringLiteral(".part")));
}

QTEST_GUILESS_MAIN(TestRecorderFaults)
#include "tst_recorder_faults.moc"

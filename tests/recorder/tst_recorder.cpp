/*
 * Checks the recorder program against a simulated board, comparing its files, printed text and
 * exit status with the bytes that really crossed the line. The process tests start a board, pass
 * its device path to the recorder, wait for the exit, then read the output from a temporary
 * folder. The board's two byte logs, host and board, serve as the independent record of what was
 * asked and answered. The last two tests need no board: they feed made-up cycles to the output
 * writer directly and read the result back. Each test builds its own board and folder, so no test
 * depends on another having run.
 */
#include "BoardSimProcess.h"
#include "RecorderTestSupport.h"
#include "WorkbookCells.h"
#include "acquisition/AcquisitionRun.h"
#include "acquisition/AcquisitionSettings.h"
#include "link/ProgramReadOut.h"
#include "recorder/RecorderOptions.h"
#include "recorder/RecorderOutput.h"
#include "platform/MicroClock.h"
#include "results/ExportFormat.h"
#include "results/ResultListModel.h"
#include "results/ResultStatistics.h"
#include "results/SavedRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>

namespace {

// The values a written list holds, in order. The spreadsheet text: TAB after every field, CR
// line ends.
QList<quint8> parseValues(const QByteArray &file)
{
    // The text ends with CR, so the split leaves an empty last piece, which is dropped; otherwise
    // it would count as a sample of value 0.
    QList<QByteArray> lines = file.split('\r');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QList<quint8> values;
    // Starts at 1 to pass over the heading. Field 1 is the Dec column: a line "3 TAB 160 TAB A0
    // TAB ..." gives 160. A line without that field yields 0 instead of stopping, so callers must
    // compare the values with the board's own bytes.
    for (qsizetype i = 1; i < lines.size(); ++i)
        values << quint8(lines.at(i).split('\t').value(1).toInt());
    return values;
}

}

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first, to fill its rows. Keep such a pair's column names and types in step with the QFETCH
// lines, since they are matched only at run time.
class TestRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesTheWindowsExport_data();
    void writesTheWindowsExport();
    void stopSignalKeepsTheSamples_data();
    void stopSignalKeepsTheSamples();
    void readsTheProgram();
    void failedReadOutWritesNothing_data();
    void failedReadOutWritesNothing();
    void readsAtTheTopAddress();
    void badInput_data();
    void badInput();
    void logOnlyWhenAsked_data();
    void logOnlyWhenAsked();
    void workbookHoldsTheWindowsSeconds();
    void rowsBeyondAWorkbookBecomeCsv();
};

void TestRecorder::writesTheWindowsExport_data()
{
    QTest::addColumn<QString>("name");
    // The expected first bytes do double duty: a start of "PK" also makes the test compare the
    // file as a workbook instead of byte by byte.
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("spreadsheet text") << QStringLiteral("run.xls") << QByteArray("#\tDec\tHex\tTime (s)\t\r");
    QTest::newRow("comma-separated") << QStringLiteral("run.csv") << QByteArray("#,Dec,Hex,Time (s)\r\n");
    QTest::newRow("workbook") << QStringLiteral("run.xlsx") << QByteArray("PK\x03\x04");
    // An extension the recorder has no format for falls back to the spreadsheet text, so this row
    // expects the same start as run.xls.
    QTest::newRow("any other name") << QStringLiteral("run.txt") << QByteArray("#\tDec\tHex\tTime (s)\t\r");
}

void TestRecorder::writesTheWindowsExport()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    BoardSimProcess board(cSteadyBoard);
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString output = dir.filePath(name);

    // With interval 0 and a fixed count the run ends by itself after ten requests, so the line
    // holds a known number of bytes to compare.
    const Run run = record({QStringLiteral("--port"), board.devicePath(), QStringLiteral("--target"),
                            QStringLiteral("AD 1"), QStringLiteral("--interval"), QStringLiteral("0"),
                            QStringLiteral("--count"), QStringLiteral("10"), QStringLiteral("--output"), output});
    QCOMPARE(run.mExit, QProcess::NormalExit);
    QCOMPARE(run.mStatus, 0);
    const QByteArray written = ReadFileBytes(output);
    QVERIFY2(written.startsWith(start), written.left(40).constData());

    // Every sample is the answer to its own request, as it crossed the line.
    QCOMPARE(board.hostBytes(), QByteArray("\xE2\x01\x00", 3).repeated(10));
    const QByteArray answers = board.boardBytes();
    SavedRun saved = SavedRun::Read(output);
    QVERIFY2(saved.IsValid(), qPrintable(saved.mError));
    // The sample list counts from 1 while the board's bytes count from 0. Each answer is three
    // bytes with the value last, so sample 1 is byte 2 and sample 10 is byte 29.
    QCOMPARE(saved.mData.UBound(), 10);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(saved.mData[i + 1].mValue, quint8(answers.at(3 * i + 2)));

    // The same samples through the window's list and writer give the same file.
    ElapsedMicroClock clock;
    // The engine is never run; it only carries the samples into the list model, and the clock is
    // there because its constructor takes one.
    AcquisitionRun engine(clock);
    // Times read back from a file already count from the start of the run, so a start of 0 keeps
    // the list from shifting them a second time.
    engine.mStartTime = 0.0;
    engine.mData = saved.mData;
    engine.mTargetName = QStringLiteral("AD 1");
    ResultListModel list(engine);
    list.Rebuild();
    const QString reference = dir.filePath(QStringLiteral("window-") + name);
    const QString problem =
        ExportFormat::Save(ExportFormat::FromFileName(name), list, reference, engine.mTargetName);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    if (start.startsWith("PK")) {
        // A workbook carries the time it was made: its samples, sheet name included, must agree.
        const SavedRun again = SavedRun::Read(reference);
        QCOMPARE(saved.mTargetName, QStringLiteral("AD 1"));
        QCOMPARE(again.mTargetName, saved.mTargetName);
        for (int i = 1; i <= 10; ++i)
            QCOMPARE(again.mData[i].mTime, saved.mData[i].mTime);
    } else {
        // The text formats carry nothing that differs between two writings of the same samples, so
        // the whole files must be equal.
        QCOMPARE(written, ReadFileBytes(reference));
    }

    // The statistics block carries the window's labels and number patterns.
    const ResultStatistics statistics = ResultStatistics::Compute(engine.mData);
    QVERIFY2(run.mOut.contains(QStringLiteral("平均値: ") + statistics.AverageText() + u'\n'), qPrintable(run.mOut));
    QVERIFY(run.mOut.contains(QStringLiteral("標準誤差: ") + statistics.StdDivText() + u'\n'));
    QVERIFY(run.mOut.contains(QStringLiteral("最小値: ") + statistics.MinText() + u'\n'));
    QVERIFY(run.mOut.contains(QStringLiteral("最大値: ") + statistics.MaxText() + u'\n'));
    QVERIFY(run.mOut.contains(QStringLiteral("データ数: 10\n")));
    QVERIFY(run.mOut.contains(QStringLiteral("合計値: ") + statistics.SumText() + u'\n'));
    // The time between samples is called what it is.
    QVERIFY2(run.mOut.contains(QRegularExpression(QStringLiteral("\n平均間隔: \\d*ms\n"))), qPrintable(run.mOut));
    // The file written is named, with its rows, as the last line.
    QVERIFY2(run.mErr.endsWith(QStringLiteral("marnook-record: 10 行を %1 に書き出しました\n").arg(output)), qPrintable(run.mErr));
    // Not a terminal: the live line comes as plain lines, the last one for sample 10.
    QVERIFY2(run.mErr.contains(QStringLiteral("#10=> ") + QString::number(saved.mData[10].mValue) + QStringLiteral(" / ")),
             qPrintable(run.mErr));
    // A carriage return would mean the live line was being redrawn in place, which is only of use
    // on a terminal.
    QVERIFY(!run.mErr.contains(u'\r'));
}

void TestRecorder::stopSignalKeepsTheSamples_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// No count is given, so the signal is the only thing that ends the run in the normal course.
// Ending must look like a plain success: a normal exit with status 0, statistics printed and the
// file complete.
void TestRecorder::stopSignalKeepsTheSamples()
{
    QFETCH(int, signal);
    BoardSimProcess board(cSteadyBoard);
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("run.xls"));

    QProcess process;
    process.start(QStringLiteral(MARNOOK_RECORD_PATH),
                  {QStringLiteral("--port"), board.devicePath(), QStringLiteral("--interval"), QStringLiteral("0"),
                   QStringLiteral("--output"), output});
    QVERIFY(process.waitForStarted());
    QByteArray err;
    // The macro evaluates its expression again and again, and every read empties the pipe, so the
    // text has to be added up in err. A marker split over two reads is still found this way.
    // Waiting for sample 5 makes sure there is something to keep when the signal comes.
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("#5=> "), 60000);
    QVERIFY(::kill(pid_t(process.processId()), signal) == 0);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Picks up what was written between the last poll and the exit; the check on the last live
    // number below needs it.
    err += process.readAllStandardError();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());

    const QList<quint8> values = parseValues(ReadFileBytes(output));
    // Five is the least possible, because the live line for sample 5 was seen before the signal
    // was sent. More may have come in the meantime, so the checks below use the number found in
    // the file.
    QVERIFY(values.size() >= 5);
    QVERIFY2(out.contains(QStringLiteral("データ数: %1\n").arg(values.size())), qPrintable(out));
    // Every sample shown live is in the file.
    QVERIFY(err.contains(QStringLiteral("#%1=> ").arg(values.size()).toUtf8()));
    // The file and the live line must stop at the same sample. With 7 rows, "#7=> " has to be
    // there and "#8=> " must not.
    QVERIFY(!err.contains(QStringLiteral("#%1=> ").arg(values.size() + 1).toUtf8()));
    const QByteArray answers = board.boardBytes();
    for (qsizetype i = 0; i < values.size(); ++i)
        QCOMPARE(values.at(i), quint8(answers.at(3 * i + 2)));
}

void TestRecorder::readsTheProgram()
{
    // The simulator is told the size of its program, so the image to expect can be built here byte
    // for byte.
    BoardSimProcess board(cSteadyBoard + QStringList{QStringLiteral("--program-size"), QStringLiteral("64")});
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("program.bin"));
    const Run run = record({QStringLiteral("--port"), board.devicePath(), QStringLiteral("--read-program"), output});
    QVERIFY2(run.mStatus == 0, qPrintable(run.mErr));
    QCOMPARE(run.mErr, QStringLiteral("marnook-record: 64 バイトを %1 に書き出しました\n").arg(output));

    // The name takes 14 bytes, and the values 64 and 0 after it, matching the size given to the
    // simulator, fill offsets 14 and 15. That is why the pattern below starts at 16.
    QByteArray expected("MARNOOK-SIMPRG");
    expected += char(64);
    expected += char(0);
    // The pattern depends on the offset, so a byte lost, doubled or out of place shows up. At
    // offset 16 it gives 31 * 16 + 7 = 503, of which the low byte is 247.
    for (int a = 16; a < 64; ++a)
        expected += char((31 * a + 7) & 0xFF);
    QVERIFY2(ReadFileBytes(output) == expected, board.notes().join(" | ").constData());
}

// A read-out that does not bring the whole program, exactly as declared, writes no file: the
// board hangs up or falls silent after the size, or sends bytes nobody asked for.
void TestRecorder::failedReadOutWritesNothing_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // The texts come from ProgramReadOut itself, so a change of wording there does not break these
    // rows; only the choice of failure and exit status is pinned here.
    QTest::newRow("hangs up after the size") << QStringList{"--hang-up-after", "2"} << int(RecorderOptions::cExitPort)
                                             << ProgramReadOut::FailureText(ProgramReadOut::cPortLost);
    QTest::newRow("silent after the size") << QStringList{"--stop-after", "3"} << int(RecorderOptions::cExitSilent)
                                           << ProgramReadOut::FailureText(ProgramReadOut::cStoppedAnswering);
    QTest::newRow("bytes nobody asked for") << QStringList{"--extra", "1"} << int(RecorderOptions::cExitOutOfStep)
                                            << ProgramReadOut::FailureText(ProgramReadOut::cUnexpectedBytes);
}

void TestRecorder::failedReadOutWritesNothing()
{
    QFETCH(QStringList, simulator);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The row's fault options are put between the steady board's and the program size, so each
    // case differs from a good read-out only by its fault.
    BoardSimProcess board(cSteadyBoard + simulator + QStringList{QStringLiteral("--program-size"), QStringLiteral("64")});
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("program.bin"));
    QElapsedTimer took;
    took.start();
    const Run run = record({QStringLiteral("--port"), board.devicePath(), QStringLiteral("--read-program"), output});
    QCOMPARE(run.mStatus, status);
    QVERIFY2(run.mErr.contains(message), qPrintable(run.mErr));
    // Looks at the folder and not just at the output path, so a partly written file left under
    // another name fails the test too.
    QVERIFY(QDir(dir.path()).isEmpty());
    // It ends on its own, soon after the fault.
    QVERIFY(took.elapsed() < 20000);
    // Even when the read-out goes wrong, the board must have received nothing but reads; what it
    // got otherwise is shown as the failure text.
    QVERIFY2(board.nonReads().isEmpty(), board.nonReads().constData());
}

// The highest address the field can name: the end of the one-byte read lies at the int limit.
void TestRecorder::readsAtTheTopAddress()
{
    BoardSimProcess board(cSteadyBoard);
    QVERIFY(board.start());
    // The address is 2147483647, the largest int, so address plus length is one more than an int
    // can hold. End-of-range arithmetic done in int would overflow here.
    const Run run = record({QStringLiteral("--port"), board.devicePath(), QStringLiteral("--target"),
                            QStringLiteral("SRAM ADDRESS"), QStringLiteral("--address"), QStringLiteral("0x7FFFFFFF"),
                            QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--count"),
                            QStringLiteral("2"), QStringLiteral("--quiet")});
    QCOMPARE(run.mExit, QProcess::NormalExit);
    QVERIFY2(run.mStatus == 0, qPrintable(run.mErr));
    // Only the low 16 bits of the address go on the wire.
    QTRY_COMPARE(board.hostBytes(), QByteArray("\xF7\xFF\xFF\x00", 4).repeated(2));
}

// Each row gives the recorder's arguments, the simulator's options, whether the test occupies the
// port, the exit status and how the last error line begins. The messages are compared by their
// start, so a row may leave off the end of a long one.
void TestRecorder::badInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<bool>("holdPort");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QStringList healthy;
    // The device path and the folder do not exist yet while the rows are made, so the rows carry
    // the marks {port} and {dir}, which badInput() replaces in both the arguments and the message.
    const QString port = QStringLiteral("{port}");
    QTest::newRow("unknown target") << QStringList{"--port", port, "--target", "AD 8"} << healthy << false
                                    << int(RecorderOptions::cExitTarget)
                                    << QStringLiteral("不明な取得データです: \"AD 8\"");
    // The target list has a separator row among its entries; its text must not be accepted as a
    // target.
    QTest::newRow("separator row") << QStringList{"--port", port, "--target", "-"} << healthy << false
                                   << int(RecorderOptions::cExitTarget) << QStringLiteral("不明な取得データです: \"-\"");
    QTest::newRow("interval not a number") << QStringList{"--port", port, "--interval", "abc"} << healthy << false
                                           << int(RecorderOptions::cExitNumber)
                                           << QStringLiteral("インターバルが正しくありません: \"abc\"");
    QTest::newRow("negative interval") << QStringList{"--port", port, "--interval", "-5"} << healthy << false
                                       << int(RecorderOptions::cExitNumber)
                                       << QStringLiteral("インターバルが正しくありません: \"-5\"");
    QTest::newRow("count 0") << QStringList{"--port", port, "--count", "0"} << healthy << false
                             << int(RecorderOptions::cExitNumber) << QStringLiteral("回数が正しくありません: \"0\"");
    // One more than the largest int, 2147483647, so the value must be refused and not wrapped to a
    // negative count.
    QTest::newRow("count beyond range") << QStringList{"--port", port, "--count", "2147483648"} << healthy << false
                                        << int(RecorderOptions::cExitNumber)
                                        << QStringLiteral("回数が正しくありません: \"2147483648\"");
    QTest::newRow("port missing") << QStringList{"--port", "/dev/marnook-no-such-port"} << healthy << false
                                  << int(RecorderOptions::cExitPort)
                                  << QStringLiteral("ポートが見つかりません: /dev/marnook-no-such-port");
    // The only row that sets holdPort: the test keeps the device open itself while the recorder
    // tries to open it.
    QTest::newRow("port busy") << QStringList{"--port", port, "--count", "1"} << healthy << true
                               << int(RecorderOptions::cExitPort)
                               << QStringLiteral("ポートを開けません: {port} はほかのプログラムが使用中です。");
    // The simulator answers nothing from the start, and the wait is cut to 2 seconds to keep the
    // test short.
    QTest::newRow("board silent") << QStringList{"--port", port, "--count", "1", "--no-answer-timeout", "2"}
                                  << QStringList{"--stop-after", "0"} << false << int(RecorderOptions::cExitNoAnswer)
                                  << QStringLiteral("コントローラーが応答しません: {port}");
    QTest::newRow("board silent, read-out") << QStringList{"--port", port, "--read-program", "{dir}/program.bin"}
                                            << QStringList{"--stop-after", "0"} << false
                                            << int(RecorderOptions::cExitNoAnswer)
                                            << QStringLiteral("コントローラーが応答しません: {port}");
    QTest::newRow("output folder missing") << QStringList{"--port", port, "--output", "{dir}/none/run.xls"} << healthy
                                           << false << int(RecorderOptions::cExitOutput)
                                           << QStringLiteral("出力ファイルに書き込めません: {dir}/none/run.xls");
    QTest::newRow("output is a folder") << QStringList{"--port", port, "--output", "{dir}"} << healthy << false
                                        << int(RecorderOptions::cExitOutput)
                                        << QStringLiteral("出力ファイルに書き込めません: {dir} (同じ名前のフォルダがあります)");
    // A sheet has 1048576 rows and the heading takes one, so 1048575 samples fit and this count is
    // one too many. It is refused before recording starts, because the count is known in advance.
    QTest::newRow("workbook cannot hold the count")
        << QStringList{"--port", port, "--count", "1048576", "--output", "{dir}/run.xlsx"} << healthy << false
        << int(RecorderOptions::cExitNumber)
        << QStringLiteral("回数が多すぎます: 1048576 (Excel ブックの1シートに入るのは 1048575 行まで");
    QTest::newRow("no port") << QStringList{"--count", "1"} << healthy << false << int(RecorderOptions::cExitUsage)
                             << QStringLiteral("ポートを --port PATH か --demo で指定して下さい");
    QTest::newRow("unknown option") << QStringList{"--port", port, "--colour"} << healthy << false
                                    << int(RecorderOptions::cExitUsage)
                                    << QStringLiteral("不明なオプションです: --colour");
    // The options of long recordings.
    QStringList seventeen{QStringLiteral("--port"), port};
    // Seventeen is one past the limit of 16. The same target is named each time, so repeats count
    // toward the limit as well.
    for (int i = 0; i < 17; ++i)
        seventeen << QStringLiteral("--target") << QStringLiteral("AD 0");
    QTest::newRow("seventeen targets") << seventeen << healthy << false << int(RecorderOptions::cExitUsage)
                                       << QStringLiteral("取得データは 16 個までです");
    QTest::newRow("several targets into .xls")
        << QStringList{"--port", port, "--target", "AD 0", "--target", "AD 1", "--output", "{dir}/run.xls"}
        << healthy << false << int(RecorderOptions::cExitUsage)
        << QStringLiteral("複数の取得データは .csv か .xlsx にだけ書き出せます");
    QTest::newRow("times of one target")
        << QStringList{"--port", port, "--times", "each"} << healthy << false << int(RecorderOptions::cExitUsage)
        << QStringLiteral("--times each は複数の取得データにだけ使えます");
    // Two targets are given so that the refusal is about the value "all" and not, as in the row
    // before, about there being one target.
    QTest::newRow("times other than each")
        << QStringList{"--port", port, "--target", "AD 0", "--target", "AD 1", "--times", "all"}
        << healthy << false << int(RecorderOptions::cExitUsage) << QStringLiteral("--times に使える値は each だけです");
    QTest::newRow("address before no typed target")
        << QStringList{"--port", port, "--target", "AD 0", "--address", "0x100"} << healthy << false
        << int(RecorderOptions::cExitUsage) << QStringLiteral("--address は \"SRAM ADDRESS\" にだけ使えます");
    QTest::newRow("inline address not hex")
        << QStringList{"--port", port, "--target", "SRAM 0x05G0"} << healthy << false
        << int(RecorderOptions::cExitTarget) << QStringLiteral("不明な取得データです: \"SRAM 0x05G0\"");
    QTest::newRow("flush time negative")
        << QStringList{"--port", port, "--flush-ms", "-1"} << healthy << false << int(RecorderOptions::cExitNumber)
        << QStringLiteral("書き出しの間隔が正しくありません: \"-1\"");
    QTest::newRow("no-answer wait below a second")
        << QStringList{"--port", port, "--no-answer-timeout", "0.5"} << healthy << false
        << int(RecorderOptions::cExitNumber) << QStringLiteral("応答を待つ時間が正しくありません: \"0.5\" (1 以上の秒)");
    QTest::newRow("reconnect timeout not a number")
        << QStringList{"--port", port, "--reconnect-timeout", "soon"} << healthy << false
        << int(RecorderOptions::cExitNumber) << QStringLiteral("再接続の待ち時間が正しくありません: \"soon\"");
    QTest::newRow("missing value") << QStringList{"--port", port, "--flush-ms"} << healthy << false
                                   << int(RecorderOptions::cExitUsage) << QStringLiteral("--flush-ms には値が必要です");
    QTest::newRow("value for a switch") << QStringList{"--port", port, "--reconnect=yes"} << healthy << false
                                        << int(RecorderOptions::cExitUsage)
                                        << QStringLiteral("--reconnect は値を取りません");
}

void TestRecorder::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, simulator);
    QFETCH(bool, holdPort);
    QFETCH(int, status);
    QFETCH(QString, message);

    BoardSimProcess board(simulator);
    QVERIFY(board.start());
    QTemporaryDir dir;
    // Naming the device does not open it, so the other rows leave the port free. The holder lives
    // until the end of the test and so still has the port when the recorder runs.
    QSerialPort holder(board.devicePath());
    if (holdPort)
        QVERIFY(holder.open(QIODevice::ReadWrite));
    // Takes the text by value, because replace() works in place and the row's message is filled in
    // separately below.
    const auto fill = [&](QString text) {
        return text.replace(QStringLiteral("{port}"), board.devicePath()).replace(QStringLiteral("{dir}"), dir.path());
    };
    for (QString &argument : arguments)
        argument = fill(argument);

    const Run run = record(arguments);
    QCOMPARE(run.mExit, QProcess::NormalExit);
    QCOMPARE(run.mStatus, status);
    // One line, and nothing else on the error stream; a board that does not answer is said to be
    // silent while it is waited for, on a line of its own before.
    const QStringList lines = run.mErr.split(u'\n', Qt::SkipEmptyParts);
    // The early notice belongs to recording only. A read-out from a silent board reports once, at
    // the end, so it has one line like the other refusals.
    const bool waitedFor = status == RecorderOptions::cExitNoAnswer && !arguments.contains(QStringLiteral("--read-program"));
    QCOMPARE(lines.size(), waitedFor ? 2 : 1);
    if (waitedFor)
        QVERIFY2(lines.first().startsWith(QStringLiteral("marnook-record: コントローラーが応答しません: ")), qPrintable(run.mErr));
    QVERIFY2(lines.last().startsWith(QStringLiteral("marnook-record: ") + fill(message)), qPrintable(run.mErr));
    QVERIFY(run.mErr.endsWith(u'\n'));
    // Nothing was sent when the input was refused before the port.
    if (status == RecorderOptions::cExitTarget || status == RecorderOptions::cExitNumber
        || status == RecorderOptions::cExitOutput || status == RecorderOptions::cExitUsage) {
        // Port and no-answer failures are left out of this check, as the recorder may have gone as
        // far as asking the board by then.
        QVERIFY(board.hostBytes().isEmpty());
        QVERIFY(QDir(dir.path()).isEmpty());
    }
}

void TestRecorder::logOnlyWhenAsked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("logged");

    QTest::newRow("by default") << QStringList{} << QString() << false;
    QTest::newRow("--verbose") << QStringList{"--verbose"} << QString() << true;
    // The rule turns on every category whose name begins with "marnook.", which must work without
    // the recorder's own option.
    QTest::newRow("QT_LOGGING_RULES") << QStringList{} << QStringLiteral("marnook.*=true") << true;
}

void TestRecorder::logOnlyWhenAsked()
{
    QFETCH(QStringList, options);
    QFETCH(QString, rules);
    QFETCH(bool, logged);

    // A line that hangs up during the run: the port's error goes to the log as it happens.
    BoardSimProcess board({QStringLiteral("--hang-up-after"), QStringLiteral("3")});
    QVERIFY(board.start());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A rule set in the shell that runs the tests would be inherited and turn the log on in the
    // "by default" row, so it is removed before the row's own is added.
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!rules.isEmpty())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    // No count is given, so the run ends when the line hangs up. With --quiet the error stream is
    // left to the closing message and the log, which lets the unlogged case demand an exact match.
    const Run run = record(QStringList{QStringLiteral("--port"), board.devicePath(), QStringLiteral("--interval"),
                                       QStringLiteral("0"), QStringLiteral("--quiet")}
                               + options,
                           environment);
    QCOMPARE(run.mStatus, int(RecorderOptions::cExitPort));
    // What the person must know, once, in Japanese, whatever the log says.
    const QString told = QStringLiteral("marnook-record: 接続が切れました: ") + board.devicePath() + u'\n';
    // Counted in both cases, so a log line must not repeat the Japanese sentence either.
    QCOMPARE(run.mErr.count(QStringLiteral("接続が切れました")), 1);
    if (logged) {
        QVERIFY2(run.mErr.contains(QStringLiteral("marnook.")), qPrintable(run.mErr));
        QVERIFY2(run.mErr.contains(told), qPrintable(run.mErr));
    } else {
        // Equality, not contains(): without logging the error stream may hold this one line and
        // nothing more.
        QCOMPARE(run.mErr, told);
    }
}

namespace {

// Samples whose times fall between microseconds, as the clock reads them.
AcquisitionCycle cycleAt(quint32 number, quint8 value, double micros)
{
    // The cycle's time and its single reading's time are the same, so it does not matter for these
    // tests which of the two a writer uses.
    return {number, micros, {{true, value, micros}}};
}

}

// One target's workbook, written from the part as the recorder goes, holds the very cells of the
// window's export of the same samples: times as exact as the window keeps them, not milliseconds.
void TestRecorder::workbookHoldsTheWindowsSeconds()
{
    QTemporaryDir dir;
    const AcquisitionTarget target = AcquisitionSettings::TargetOfRow(AcquisitionSettings::FindTargetRow(QStringLiteral("AD 1")), QString());
    // The first sample lies 10471.163 microseconds after the start, or 0.010471163 s; kept in
    // milliseconds it would shrink to 0.010. The values 10, 255 and 0 cover a hex text that needs
    // a leading zero and both ends of the byte range.
    const QList<AcquisitionCycle> cycles{cycleAt(1, 10, 1010471.163), cycleAt(2, 255, 1020000.5), cycleAt(3, 0, 1530000.0)};
    const double start = 1000000.0;
    RecorderOutput output(dir.filePath(QStringLiteral("run.xlsx")), {target}, false, {}, 3);
    QCOMPARE(output.Open(), QString());
    for (const AcquisitionCycle &cycle : cycles)
        output.Add(cycle, start);
    ElapsedMicroClock clock;
    AcquisitionRun engine(clock);
    // The recorder's output gets the start with every cycle, while the window's list takes it from
    // the engine. Both must be the same number or the time columns differ.
    engine.mStartTime = start;
    for (const AcquisitionCycle &cycle : cycles)
        engine.mData.Append(ADINDataClass(cycle.mReadings.first().mValue, cycle.mTime));
    ResultListModel list(engine);
    list.Rebuild();
    // The statistics are taken from the window's list, so both workbooks are given the same
    // figures and a difference can only come from the writing.
    QCOMPARE(output.Finish(QStringLiteral("AD 1"), {ExcelWritterExtension::StatisticsColumn::Of(target.mName, list.Statistics())}), QString());
    QVERIFY(output.TakeNotes().isEmpty());
    const QString window = dir.filePath(QStringLiteral("window.xlsx"));
    // The sheet name must match the one given to Finish() above, since the cells are looked up and
    // compared by sheet.
    QCOMPARE(ExportFormat::Save(ExportFormat::cWorkbook, list, window, QStringLiteral("AD 1")), QString());

    QString error;
    const WorkbookSheets recorded = ReadWorkbookCells(dir.filePath(QStringLiteral("run.xlsx")), &error);
    QVERIFY2(!recorded.isEmpty(), qPrintable(error));
    // Cells are compared instead of file bytes, because a workbook also stores when it was made.
    QCOMPARE(recorded, ReadWorkbookCells(window));
    // Row 0 is the heading, so row 1 is the first sample: its number, the value in decimal, the
    // value in hex and the time in seconds.
    const QStringList first = recorded.value(QStringLiteral("AD 1")).value(1);
    QCOMPARE(first.mid(0, 3), (QStringList{QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("0A")}));
    // The equality above would also hold if both files were rounded alike, so the time is checked
    // against the true figure as well. The tolerance of 1e-12 s is a thousandth of its last digit,
    // a nanosecond.
    QVERIFY2(std::abs(first.value(3).toDouble() - 0.010471163) < 1e-12, qPrintable(first.value(3)));
}

// Without a count, a workbook's rows may pass what its sheet holds: every row is kept, as
// comma-separated text beside it, and the person is told at the start, at the limit and at the end.
void TestRecorder::rowsBeyondAWorkbookBecomeCsv()
{
    QTemporaryDir dir;
    const AcquisitionTarget target = AcquisitionSettings::TargetOfRow(0, QString());
    // The 0 stands for a run without a count, and the 3 lowers the sheet's row limit, so four
    // cycles are enough to pass it instead of more than a million.
    RecorderOutput output(dir.filePath(QStringLiteral("run.xlsx")), {target}, false, {}, 0, 3);
    QCOMPARE(output.Open(), QString());
    QVERIFY(output.TakeNotes().join(u' ').contains(QStringLiteral("3 行まで")));
    for (quint32 n = 1; n <= 3; ++n)
        output.Add(cycleAt(n, quint8(n), 1000.0 * n), 0.0);
    // TakeNotes() hands over the notes and clears them, so the one from Open() is gone. Filling
    // the sheet exactly to its limit must not add another.
    QVERIFY(output.TakeNotes().isEmpty());
    // The fourth row is the first that does not fit, and the switch to run.csv is announced at
    // once, not at Finish().
    output.Add(cycleAt(4, 4, 4000.0), 0.0);
    const QString csv = dir.filePath(QStringLiteral("run.csv"));
    QVERIFY(output.TakeNotes().join(u' ').contains(csv));
    QCOMPARE(output.Finish(QStringLiteral("AD 0"), {}), QString());
    QVERIFY(output.TakeNotes().join(u' ').contains(QStringLiteral("4 行を %1").arg(csv)));
    // The rows end up in one file only; a workbook with the first three beside it could be taken
    // for the whole recording.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("run.xlsx"))));
    const SavedRun saved = SavedRun::Read(csv);
    QVERIFY2(saved.IsValid(), qPrintable(saved.mError));
    // All four rows are in the text file, including the three added before the switch.
    QCOMPARE(saved.mData.UBound(), 4);
    QCOMPARE(saved.mData[4].mValue, quint8(4));
    // 4000 microseconds are written as seconds and come back as exactly 4000, so the change of
    // format costs no precision here.
    QCOMPARE(saved.mData[4].mTime, 4000.0);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file has to be
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestRecorder)
#include "tst_recorder.moc"

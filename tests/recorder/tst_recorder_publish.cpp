// marnook-record with --publish against the board simulator and a real mosquitto: what reaches a
// viewer is what the file holds, the retained status says how the recorder ended (by the last
// will after kill -9), a broker away at the start costs the file nothing and gets every line
// once it is there, and a URL that does not read is refused before anything starts.

#include "BoardSimProcess.h"
#include "EventLoopWait.h"
#include "MosquittoBroker.h"
#include "RecorderTestSupport.h"

#include "mqtt/MqttSubscriber.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Generous: a sanitized build on a busy two-core machine.
constexpr int cWaitMs = 60000;

// What a viewer of the recorder's topics was told.
struct Viewer
{
    // Each signal is folded into a plain field that a test can poll. The lambdas hold this, so a
    // Viewer has to stay where it was built.
    explicit Viewer(const QString &url)
        : mSubscriber(MqttEndpoint::Make(url))
    {
        QObject::connect(&mSubscriber, &MqttSubscriber::Subscribed, [this] { ++mSubscriptions; });
        // The newest channel list replaces the one before, whereas cycles are appended, so mCycles
        // keeps the whole run in order of arrival.
        QObject::connect(&mSubscriber, &MqttSubscriber::ChannelsChanged,
                         [this](const RemotePayload::Channels &channels) { mFields = channels.mFields; });
        QObject::connect(&mSubscriber, &MqttSubscriber::CyclesReceived,
                         [this](const QList<RemotePayload::Cycle> &cycles) { mCycles += cycles; });
        QObject::connect(&mSubscriber, &MqttSubscriber::StatusChanged,
                         [this](RemotePayload::Status status) { mStatus = status; });
        // Comes after the connections, so that no early signal goes unseen.
        mSubscriber.Start();
    }

    MqttSubscriber mSubscriber;
    int mSubscriptions = 0;
    QStringList mFields;
    QList<RemotePayload::Cycle> mCycles;
    // Unknown until a status arrives, so a wait for Online or Offline can't be met by the starting
    // value.
    RemotePayload::Status mStatus = RemotePayload::Status::Unknown;
};

// The order of the two targets fixes both the columns read by rowsOf() and the value indexes read
// by valuesOf(). With a count of 0 no --count is passed, and the recorder runs until it is
// stopped.
QStringList recordArguments(const BoardSimProcess &board, const QString &output, const QString &url, int count)
{
    QStringList arguments = {QStringLiteral("--port"), board.devicePath(), QStringLiteral("--target"), QStringLiteral("AD 1"),
                             QStringLiteral("--target"), QStringLiteral("SRAM 0x0530"), QStringLiteral("--interval"),
                             QStringLiteral("10"), QStringLiteral("--output"), output, QStringLiteral("--publish"), url};
    if (count > 0)
        arguments << QStringLiteral("--count") << QString::number(count);
    return arguments;
}

// The file's rows as (AD 1, SRAM 0x0530) pairs.
QList<QPair<int, int>> rowsOf(const QString &file)
{
    const Table table = parseTable(ReadFileBytes(file));
    QList<QPair<int, int>> rows;
    // Fields 0 and 1 are the row number and the time. An empty or missing field becomes 0, as
    // toInt() gives for text that isn't a number.
    for (const QList<QByteArray> &row : table.mRows)
        rows.append({row.value(2).toInt(), row.value(3).toInt()});
    return rows;
}

// Gives the same pairs in the same order as rowsOf(), so the two lists compare directly.
QList<QPair<int, int>> valuesOf(const QList<RemotePayload::Cycle> &cycles)
{
    QList<QPair<int, int>> values;
    for (const RemotePayload::Cycle &cycle : cycles)
        values.append({cycle.mValues.value(0).mRaw, cycle.mValues.value(1).mRaw});
    return values;
}

}

class TestRecorderPublish : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void viewerGetsWhatTheFileHolds();
    void lastWillWhenKilled();
    void brokerAwayAtTheStart();
    void badUrlIsRefused_data();
    void badUrlIsRefused();
};

void TestRecorderPublish::viewerGetsWhatTheFileHolds()
{
    MosquittoBroker broker;
    QVERIFY2(broker.Start(), broker.Log().constData());
    const QString url = broker.Url(QStringLiteral("lab/r1"));
    Viewer viewer(url);
    // The subscription has to stand before the recorder starts: a broker passes an ordinary
    // message only to those subscribed at that moment, and the first rows would be missing.
    QVERIFY(WaitFor([&] { return viewer.mSubscriptions > 0; }, cWaitMs));
    BoardSimProcess board(cSteadyBoard);
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("run.csv"));

    const Run run = record(recordArguments(board, output, url, 120));
    QCOMPARE(run.mExit, QProcess::NormalExit);
    QVERIFY2(run.mStatus == 0, qPrintable(run.mErr));
    QVERIFY2(run.mOut.contains(QStringLiteral("MQTT: 送信した行: 120, 送れなかった行: 0, 待ちきれず捨てた行: 0\n")),
             qPrintable(run.mOut));

    const QList<QPair<int, int>> rows = rowsOf(output);
    // Without a fixed size, an empty file and a viewer that got nothing would compare as equal.
    QCOMPARE(rows.size(), 120);
    // The last messages may still be on their way when the recorder has exited. The count is
    // tested with >=, so a doubled cycle ends the wait and then fails the comparison below instead
    // of running into the timeout.
    QVERIFY2(WaitFor([&] { return viewer.mCycles.size() >= rows.size() && viewer.mStatus == RemotePayload::Status::Offline; },
                     cWaitMs),
             qPrintable(QStringLiteral("%1 cycles").arg(viewer.mCycles.size())));
    QCOMPARE(viewer.mFields, QStringList({QStringLiteral("ad_1"), QStringLiteral("sram_0x0530")}));
    QCOMPARE(valuesOf(viewer.mCycles), rows);
    // Stamped in order, with the wall clock of today.
    for (qsizetype i = 1; i < viewer.mCycles.size(); ++i)
        QVERIFY(viewer.mCycles.at(i).mNs > viewer.mCycles.at(i - 1).mNs);
    // Milliseconds times 1,000,000 are nanoseconds, the unit of mNs.
    const qint64 nowNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    // 600 × 10^9 ns are ten minutes of tolerance. The LL keeps the product in 64 bits, since 6 ×
    // 10^11 doesn't fit an int.
    QVERIFY(qAbs(nowNs - viewer.mCycles.last().mNs) < 600LL * 1'000'000'000);
}

void TestRecorderPublish::lastWillWhenKilled()
{
    MosquittoBroker broker;
    QVERIFY2(broker.Start(), broker.Log().constData());
    const QString url = broker.Url(QStringLiteral("lab/r2"));
    Viewer viewer(url);
    QVERIFY(WaitFor([&] { return viewer.mSubscriptions > 0; }, cWaitMs));
    BoardSimProcess board(cSteadyBoard);
    QVERIFY(board.start());
    QTemporaryDir dir;

    QProcess recorder;
    // A count of 0 leaves the run open-ended, so an Offline seen later can't come from a recorder
    // that simply finished.
    recorder.start(QStringLiteral(MARNOOK_RECORD_PATH), recordArguments(board, dir.filePath(QStringLiteral("run.csv")), url, 0));
    // Online has to be seen first, which makes the Offline after the kill a change of state.
    QVERIFY(WaitFor([&] { return viewer.mStatus == RemotePayload::Status::Online && viewer.mCycles.size() >= 5; }, cWaitMs));
    // On Unix this is SIGKILL, which the process can't catch: it has no chance to publish a status
    // itself. The broker sends the will when the connection drops without a DISCONNECT.
    recorder.kill();
    QVERIFY(recorder.waitForFinished(10000));
    QVERIFY(WaitFor([&] { return viewer.mStatus == RemotePayload::Status::Offline; }, cWaitMs));
}

void TestRecorderPublish::brokerAwayAtTheStart()
{
    MosquittoBroker broker;
    // The URL is taken before the broker is started, so the recorder's first attempts find nobody
    // listening there.
    const QString url = broker.Url(QStringLiteral("lab/r3"));
    BoardSimProcess board(cSteadyBoard);
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("run.csv"));

    QProcess recorder;
    recorder.start(QStringLiteral(MARNOOK_RECORD_PATH), recordArguments(board, output, url, 300));
    QVERIFY(recorder.waitForStarted());
    QByteArray said;
    // Each read empties the process's buffer, so the pieces are gathered in said. The whole is
    // decoded anew each time, because a piece may end in the middle of a multi-byte character.
    QVERIFY(WaitFor([&] {
        said += recorder.readAllStandardError();
        return QString::fromUtf8(said).contains(QStringLiteral("ファイルへの記録は続けます"));
    }, cWaitMs));
    // Started only once the recorder has reported the broker missing, so the reconnection checked
    // below really takes place.
    QVERIFY2(broker.Start(), broker.Log().constData());
    QVERIFY(recorder.waitForFinished(cWaitMs));
    said += recorder.readAllStandardError();
    const QString out = QString::fromUtf8(recorder.readAllStandardOutput());
    QVERIFY2(recorder.exitCode() == 0, said.constData());
    QCOMPARE(rowsOf(output).size(), 300);
    // All 300 rows count as sent, including those recorded while the broker was away: they were
    // held and delivered later.
    QVERIFY2(out.contains(QStringLiteral("MQTT: 送信した行: 300, 送れなかった行: 0, 待ちきれず捨てた行: 0\n")), qPrintable(out));
    QVERIFY2(QString::fromUtf8(said).contains(QStringLiteral("ブローカーにふたたび接続しました")), said.constData());
}

void TestRecorderPublish::badUrlIsRefused_data()
{
    QTest::addColumn<QStringList>("publishing");
    QTest::addColumn<QString>("said");
    // Host and topic are in order here, which leaves the scheme as the only reason to refuse.
    QTest::newRow("another scheme") << QStringList{QStringLiteral("--publish"), QStringLiteral("http://127.0.0.1/lab/r1")}
                                    << QStringLiteral("--publish:");
    QTest::newRow("no host") << QStringList{QStringLiteral("--publish"), QStringLiteral("mqtt:///lab/r1")} << QStringLiteral("--publish:");
    QTest::newRow("no topic") << QStringList{QStringLiteral("--publish"), QStringLiteral("mqtt://127.0.0.1")} << QStringLiteral("--publish:");
    // The recorder's own binary serves as a password file that surely exists, so the complaint is
    // about the user name and not about a file that can't be opened.
    QTest::newRow("password file without a user")
        << QStringList{QStringLiteral("--publish"), QStringLiteral("mqtt://127.0.0.1/lab/r1"), QStringLiteral("--publish-password-file"),
                       QStringLiteral(MARNOOK_RECORD_PATH)}
        << QStringLiteral("ユーザー名");
    QTest::newRow("a CA without a broker") << QStringList{QStringLiteral("--publish-ca"), QStringLiteral("ca.pem")}
                                           << QStringLiteral("--publish");
}

void TestRecorderPublish::badUrlIsRefused()
{
    QFETCH(QStringList, publishing);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("run.csv"));
    // The demo needs neither port nor broker, and the count lets a run that is accepted by mistake
    // end by itself.
    const Run run = record(QStringList{QStringLiteral("--demo"), QStringLiteral("--count"), QStringLiteral("3"),
                                       QStringLiteral("--output"), output} + publishing);
    QCOMPARE(run.mStatus, 2);
    QVERIFY2(run.mErr.startsWith(QStringLiteral("marnook-record: ")) && run.mErr.contains(said), qPrintable(run.mErr));
    // Neither the final file nor its .part may exist: the refusal comes before the output is
    // opened.
    QVERIFY(!QFile::exists(output) && !QFile::exists(output + QStringLiteral(".part")));
}

// Runs the slots under a QCoreApplication, which gives signals and processes an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestRecorderPublish)
#include "tst_recorder_publish.moc"

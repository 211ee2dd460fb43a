// The scope and a broker, through the window program's own parts and a real mosquitto: a remote
// robot watched read-only (its names, units, samples, markers and its end as they were published,
// saved like a run of its own), and the scope's own run published while its profile names a
// broker, each cycle as the scope shows it.

#include "FileBytes.h"
#include "HomeFolder.h"
#include "TestEnvironment.h"

#include "BoardSimProcess.h"
#include "EventLoopWait.h"
#include "MosquittoBroker.h"
#include "acquisition/AcquisitionSettings.h"
#include "link/Module1.h"
#include "app/App.h"
#include "app/MainFrame.h"
#include "app/ScopeCommands.h"
#include "app/ScopeRemote.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/MqttSubscriber.h"
#include "scope/ScopeFile.h"
#include "scope/ScopeRun.h"
#include "scope/ScopeWindow.h"
#include "settings/PreferClass.h"

#include <QCommandLineParser>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Generous: a sanitized build on a busy two-core machine.
constexpr int cWaitMs = 60000;
// Beyond 2^53, so a double cannot hold it exactly: near this value doubles lie 256 ns apart. Row
// times must therefore be subtracted as integers first, or the comparison of RowTime below fails.
constexpr qint64 cBaseNs = 1797541479823332211;
constexpr qint64 cStepNs = 20'000'000;

// The name is set after OfTarget, so it replaces whatever name the target gave the channel.
ScopeChannel channelOf(const QString &targetName, const QString &name)
{
    AcquisitionTarget target;
    AcquisitionSettings::TargetOfName(targetName, QString(), target);
    ScopeChannel channel = ScopeChannel::OfTarget(target, 0);
    channel.mName = name;
    return channel;
}

// Turns a command line into options without ending the process on a bad one, as
// QCommandLineParser::process would. The first list element stands for the program name, which
// parse skips; without it the first real argument would be lost.
ScopeCommands::Options parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    ScopeCommands::Describe(parser);
    if (!parser.parse(QStringList{QStringLiteral("marnook")} + arguments))
        qFatal("%s", qPrintable(parser.errorText()));
    return ScopeCommands::Read(parser);
}

}

class TestScopeRemote : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void watchesARemoteRobot();
    void publishesItsOwnRun();

private:
    QTemporaryDir mHome;
};

void TestScopeRemote::initTestCase()
{
    // Comes before either test makes an App, so that what the program stores goes under the
    // temporary home.
    QVERIFY(UseHome(mHome));
}

// Plays the robot with an MqttPublisher in the same process and compares the scope's run with the
// numbers that went in. App::Exec is not run here, so Subscribe is called directly and WaitFor
// lets the messages through.
void TestScopeRemote::watchesARemoteRobot()
{
    MosquittoBroker broker;
    QVERIFY2(broker.Start(), broker.Log().constData());
    const QString url = broker.Url(QStringLiteral("lab/r1"));
    App app;
    ScopeCommands commands(app, parse({QStringLiteral("--subscribe"), url}));
    QVERIFY(commands.Subscribe(url));
    ScopeWindow &scope = *commands.Scope();
    QVERIFY(scope.IsRemote());
    // While a remote robot is watched the button offers to stop, and channels cannot be added;
    // both are the robot's to decide.
    QCOMPARE(scope.AcquisitionPB->text(), QStringLiteral("ストップ"));
    QVERIFY(!scope.AddPB->isEnabled());

    // A robot whose "AD 0" is a voltage and whose gyro loses every fifth answer.
    ScopeChannel volts = channelOf(QStringLiteral("AD 0"), QStringLiteral("左足"));
    volts.mScale = 0.0196;
    volts.mUnit = QStringLiteral("V");
    const ScopeChannel gyro = channelOf(QStringLiteral("SRAM 0x04D4"), QStringLiteral("ジャイロ"));
    // OfTarget sees the target alone, so the conversion has to be copied over from the scope
    // channel by hand.
    MqttChannel voltsLine = MqttChannel::OfTarget(volts.mTarget);
    voltsLine.mConverted = true;
    voltsLine.mScale = volts.mScale;
    MqttPublisher robot(MqttEndpoint::Make(url));
    // Both lists must name the channels in the same order: index 0 is the voltage and index 1 the
    // gyro in the readings of a cycle and in Samples() alike.
    robot.SetChannels({voltsLine, MqttChannel::OfTarget(gyro.mTarget)}, ScopeProfile::Of({volts, gyro}, 20.0));
    robot.Start();
    // The channels are retained: they reach the scope once it has subscribed.
    QVERIFY(WaitFor([&] { return scope.Channels().size() == 2; }, cWaitMs));
    QCOMPARE(scope.Channels().at(0).mName, QStringLiteral("左足"));
    QCOMPARE(scope.Channels().at(0).mUnit, QStringLiteral("V"));
    QCOMPARE(scope.Channels().at(1).mName, QStringLiteral("ジャイロ"));

    constexpr int cCycles = 60;
    for (int i = 0; i < cCycles; ++i) {
        AcquisitionCycle cycle;
        // The gyro is lost at i = 2, 7, 12 and so on to 57, which makes 12 of the 60 cycles. Its
        // raw values run from 200 down to 141 and the voltage's from 0 to 59, so neither wraps in
        // a quint8.
        cycle.mReadings = {AcquisitionReading{true, quint8(i), 0.0}, AcquisitionReading{i % 5 != 2, quint8(200 - i), 0.0}};
        robot.PublishCycle(cycle, cBaseNs + i * cStepNs);
    }
    // Sent after the last cycle but stamped with the time of cycle 30. The scope has to place it
    // by its time, in row 30, and not at the end where it arrives.
    robot.PublishMarker(QStringLiteral("ポート断"), cBaseNs + 30 * cStepNs);
    // Made before Finish so that the signal is already watched. The wait below counts an emission
    // that comes after it is called.
    QSignalSpy finished(&robot, &MqttPublisher::Finished);
    robot.Finish(10000);
    QVERIFY(finished.wait(cWaitMs));
    // Finished speaks for the publisher alone. The scope receives over its own connection, so the
    // rows are counted once it shows the robot's end.
    QVERIFY(WaitFor([&] { return scope.ResultST->text().contains(MqttSubscriber::OfflineText()); }, cWaitMs));

    const ScopeRun &run = scope.Run();
    QCOMPARE(run.RowCount(), qint64(cCycles));
    for (int i = 0; i < cCycles; ++i) {
        QCOMPARE(run.Samples(0).Value(i), quint8(i));
        QCOMPARE(run.Samples(1).Taken(i), i % 5 != 2);
        // Microseconds since the first row: row 0 is at 0, row 1 at 20000 and row 59 at 1180000.
        QCOMPARE(run.RowTime(i), double(i * cStepNs) / 1000.0);
    }
    QCOMPARE(run.Markers().size(), 1);
    // The published text comes back as a marker kind, not merely as a label.
    QCOMPARE(run.Markers().at(0).mKind, ScopeMarker::cPortGap);
    QCOMPARE(run.Markers().at(0).mRow, 30);

    // Saved like a run of its own, then let go: the window is the person's again.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("remote.csv"));
    QVERIFY(scope.SaveFile(file));
    QVERIFY(ReadFileBytes(file).contains("左足"));
    scope.AcquisitionPB->click();
    QVERIFY(!scope.IsRemote());
    QVERIFY(!commands.Remote()->IsWatching());
    QVERIFY(scope.AddPB->isEnabled());
    scope.close();
}

// Compares what a second subscriber receives with the rows the scope holds. The program runs its
// real event loop here, so the checks on the live window sit in a timer callback and the final
// comparison follows Exec.
void TestScopeRemote::publishesItsOwnRun()
{
    MosquittoBroker broker;
    QVERIFY2(broker.Start(), broker.Log().constData());
    const QString url = broker.Url(QStringLiteral("lab/scope"));
    QList<RemotePayload::Cycle> received;
    QStringList fields;
    bool subscribed = false;
    // Declared after the variables its callbacks capture by reference, so it is destroyed before
    // them.
    MqttSubscriber viewer(MqttEndpoint::Make(url));
    connect(&viewer, &MqttSubscriber::Subscribed, [&] { subscribed = true; });
    connect(&viewer, &MqttSubscriber::ChannelsChanged, [&](const RemotePayload::Channels &c) { fields = c.mFields; });
    connect(&viewer, &MqttSubscriber::CyclesReceived, [&](const QList<RemotePayload::Cycle> &c) { received += c; });
    viewer.Start();
    // The run may not begin earlier: received is compared from row 0, and one missed cycle would
    // shift all that follow.
    QVERIFY(WaitFor([&] { return subscribed; }, cWaitMs));

    BoardSimProcess sim({QStringLiteral("--fast")});
    QVERIFY(sim.start());
    QTemporaryDir dir;
    const QString profile = dir.filePath(QStringLiteral("robot.json"));
    WriteFileBytes(profile, QStringLiteral(R"({"version": 1, "interval_ms": 10, "publish": "%1",
        "channels": [{"target": "AD 5", "name": "電池", "scale": 0.05, "unit": "V"}, {"target": "SRAM 0x0140"}]})")
                                .arg(url)
                                .toUtf8());
    App app;
    ScopeCommands commands(app, parse({QStringLiteral("--profile"), profile, QStringLiteral("--start"), QStringLiteral("--port"),
                                       sim.devicePath()}));
    QList<QPair<bool, int>> shown;
    RecordingPrompts letGo;
    letGo.mDialogAnswer = 1;
    QTimer poll;
    poll.setInterval(10);
    // Waits until the options are applied and 20 rows are in. A failing check inside returns from
    // this callback alone, so the windows stay open and the bound below ends the program with 99.
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        ScopeWindow *scope = commands.Scope();
        if (!commands.IsApplied() || !scope || scope->Run().RowCount() < 20)
            return;
        // Stopped first, because the waits below keep the event loop running and the timer would
        // enter this callback again.
        poll.stop();
        QCOMPARE(scope->PublishUrl(), url);
        // Acquisition ends before the copy, so the row count no longer grows while the loop reads
        // it. The values are copied because the window is closed before they are compared.
        scope->Acquisition().AcquisitionStop();
        for (qint64 r = 0; r < scope->Run().RowCount(); ++r)
            shown.append({scope->Run().Samples(1).Taken(r), scope->Run().Samples(1).Value(r)});
        // Everything the scope took reaches the viewer, then the window goes.
        QVERIFY(WaitFor([&] { return received.size() >= shown.size(); }, cWaitMs));
        QVERIFY(WaitFor([&] { return scope->PublishST->text().startsWith(QStringLiteral("送信した行: ")); }, cWaitMs));
        // The person lets the run, not saved, go.
        Module1::SetPrompts(&letGo);
        scope->close();
        app.MainWindow()->close();
    });
    poll.start();
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    bound.start(180000);
    // 0 means the main window was closed by the callback; 99 means the bound of three minutes ran
    // out.
    QCOMPARE(app.Exec(), 0);
    // letGo is a local of this test, so the pointer to it must not stay installed.
    Module1::SetPrompts(nullptr);

    // The field names come from the targets, not from the channel names: the battery channel is
    // still "ad_5".
    QCOMPARE(fields, QStringList({QStringLiteral("ad_5"), QStringLiteral("sram_0x0140")}));
    QVERIFY(!shown.isEmpty());
    QCOMPARE(received.size(), shown.size());
    for (qsizetype r = 0; r < shown.size(); ++r) {
        // Index 1 is the SRAM channel. A raw value is compared where the answer was taken, since a
        // lost one has no value to agree on.
        QCOMPARE(received.at(r).mValues.at(1).mTaken, shown.at(r).first);
        if (shown.at(r).first)
            QCOMPARE(int(received.at(r).mValues.at(1).mRaw), shown.at(r).second);
    }
}

QTEST_MAIN(TestScopeRemote)
#include "tst_scope_remote.moc"

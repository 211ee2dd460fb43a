// What the command line asks of the scope, carried out by the window program's own parts: a
// profile, an immediate start on a port given for this run only, and files routed to the scope
// or the main window.

#include "FileBytes.h"
#include "HomeFolder.h"
#include "TestEnvironment.h"

#include "BoardSimProcess.h"
#include "acquisition/ADINControlWindow.h"
#include "scope/ScopeWindow.h"
#include "app/App.h"
#include "app/MainFrame.h"
#include "app/MenuBar1.h"
#include "app/ScopeCommands.h"
#include "platform/SerialPortService.h"
#include "scope/ScopeRun.h"
#include "settings/PreferClass.h"

#include <QAction>
#include <QCommandLineParser>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Asked for at each call and not kept in a constant, so that the folder is looked up after
// initTestCase() has run UseHome().
QString prefFile()
{
    return PreferClass::GetPreferFolder(QStringLiteral("Marnook")) + QStringLiteral("/Marnook.Pref");
}

// Describe() has to declare the options before the parser sees them. The program name is put in
// front because QCommandLineParser skips the first argument. A parse error aborts the whole test
// program.
ScopeCommands::Options parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    ScopeCommands::Describe(parser);
    if (!parser.parse(QStringList{QStringLiteral("marnook")} + arguments))
        qFatal("%s", qPrintable(parser.errorText()));
    return ScopeCommands::Read(parser);
}

// Runs the program with options until check says it is done (or two minutes have passed).
void runProgram(const ScopeCommands::Options &options, const std::function<bool(App &, ScopeCommands &)> &check)
{
    App app;
    ScopeCommands commands(app, options);
    // These prompts are installed only once check is satisfied; until then the program runs with
    // whatever prompts it has set up.
    RecordingPrompts letGo;
    letGo.mDialogAnswer = 1;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        // The poll runs inside the program's own event loop. check is not called until the command
        // line has been carried out, and may then be called many times, every 10 ms, until it
        // returns true.
        if (commands.IsApplied() && check(app, commands)) {
            // Stopped before the windows close, so that check is not called again on a program
            // that is shutting down.
            poll.stop();
            // The person lets a run that was not saved go.
            Module1::SetPrompts(&letGo);
            if (commands.Scope())
                commands.Scope()->close();
            app.MainWindow()->close();
        }
    });
    poll.start();
    QTimer bound;
    bound.setSingleShot(true);
    // The exit code 99 turns a hang into a failed comparison with 0 below, instead of a test that
    // blocks.
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    bound.start(120000);
    QCOMPARE(app.Exec(), 0);
}

}

// Apart from options(), which only parses, the tests run a complete App through runProgram().
// Their lambdas copy what they need into local variables, because the windows are gone by the time
// the comparisons are made.
class TestScopeCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void options_data();
    void options();
    void profileStartsOnTheGivenPort();
    void filesGoWhereTheyBelong_data();
    void filesGoWhereTheyBelong();
    void menuOpensTheScope();

private:
    QTemporaryDir mHome;
};

void TestScopeCommands::initTestCase()
{
    QVERIFY(UseHome(mHome));
}

void TestScopeCommands::init()
{
    // init() runs before each data row as well, so no App starts with the preferences pointer left
    // by the one before.
    gPref = nullptr;
}

// The rows fix what implies the scope: --profile and --start open it without --scope, while a file
// alone does not.
void TestScopeCommands::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("scope");
    QTest::addColumn<bool>("start");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("file");

    QTest::newRow("nothing") << QStringList{} << false << false << QString() << QString();
    QTest::newRow("scope") << QStringList{QStringLiteral("--scope")} << true << false << QString() << QString();
    QTest::newRow("a profile opens the scope") << QStringList{QStringLiteral("--profile"), QStringLiteral("p.json")} << true << false
                                               << QStringLiteral("p.json") << QString();
    QTest::newRow("start opens the scope") << QStringList{QStringLiteral("--start")} << true << true << QString() << QString();
    QTest::newRow("a file alone") << QStringList{QStringLiteral("run.csv")} << false << false << QString() << QStringLiteral("run.csv");
    QTest::newRow("a file in the scope") << QStringList{QStringLiteral("--scope"), QStringLiteral("run.csv")} << true << false << QString()
                                         << QStringLiteral("run.csv");
}

void TestScopeCommands::options()
{
    QFETCH(QStringList, arguments);
    const ScopeCommands::Options o = parse(arguments);
    // QTEST compares the value with the column of that name in the current row.
    QTEST(o.mScope, "scope");
    QTEST(o.mStart, "start");
    QTEST(o.mProfile, "profile");
    QTEST(o.mFile, "file");
}

// Lets the scope sample a simulated board until five rows exist, then checks the values, the
// channels taken from the profile, the preferences file and the commands the board received.
void TestScopeCommands::profileStartsOnTheGivenPort()
{
    BoardSimProcess sim({QStringLiteral("--fast")});
    QVERIFY(sim.start());
    QTemporaryDir dir;
    const QString profile = dir.filePath(QStringLiteral("robot.json"));
    WriteFileBytes(profile, R"({"version": 1, "interval_ms": 10, "channels": [{"target": "AD 5", "name": "電池", "scale": 0.05, "unit": "V"},
                                {"target": "AD 7"}, {"target": "SRAM 0x0140"}]})");
    QByteArray prefBefore;
    QByteArray prefAfter;
    QList<ScopeChannel> channels;
    int wrong = 0;
    QList<int> taken(3, 0);
    runProgram(parse({QStringLiteral("--scope"), QStringLiteral("--profile"), profile, QStringLiteral("--start"), QStringLiteral("--port"),
                      sim.devicePath()}),
               [&](App &, ScopeCommands &commands) {
                   // Read at the first poll after the options were applied, and tried again while
                   // the file is missing or empty.
                   if (prefBefore.isEmpty())
                       prefBefore = ReadFileBytes(prefFile());
                   ScopeWindow *scope = commands.Scope();
                   if (!scope || scope->Run().RowCount() < 5)
                       return false;
                   channels = scope->Channels();
                   // Stopped before counting, so that the number of rows does not change under the
                   // loops.
                   scope->Acquisition().AcquisitionStop();
                   // A busy machine may make the link give up an exchange (an empty cell); a
                   // cell that holds a value holds the one asked for.
                   for (int c = 0; c < 3; ++c)
                       for (qint64 r = 0; r < scope->Run().RowCount(); ++r)
                           if (scope->Run().Samples(c).Taken(r)) {
                               ++taken[c];
                               // The expected values are listed in channel order and are raw
                               // bytes: the first channel holds 128, not the 6.4 that its scale of
                               // 0.05 would make of it.
                               if (scope->Run().Samples(c).Value(r) != QList<quint8>{128, 0x5A, 0xA0}.at(c))
                                   ++wrong;
                           }
                   prefAfter = ReadFileBytes(prefFile());
                   return true;
               });
    QCOMPARE(channels.size(), 3);
    QCOMPARE(wrong, 0);
    // With the minimum of five rows, a channel may have two empty cells and still pass. This also
    // keeps the check on wrong from passing on no values at all.
    for (int c = 0; c < 3; ++c)
        QVERIFY2(taken.at(c) >= 3, qPrintable(QStringLiteral("channel %1: %2 values").arg(c).arg(taken.at(c))));
    QCOMPARE(channels.at(0).mName, QStringLiteral("電池"));
    QCOMPARE(channels.at(0).mScale, 0.05);
    // The port was used for this run only: the preferences file never named it.
    QVERIFY(!prefBefore.isEmpty());
    QCOMPARE(prefAfter, prefBefore);
    // Comparing before with after would miss a port written before the first poll, so the content
    // is searched for it as well.
    QVERIFY(!prefAfter.contains(sim.devicePath().toUtf8()));
    // What the board carried out: the three targets, and nothing but reads.
    QSet<QByteArray> asked;
    // A set, since the same request comes back row after row; commands marked as forgotten are
    // left out.
    for (const SimCommand &command : sim.commands())
        if (!command.mForgotten)
            asked.insert(command.mBytes);
    // The lengths are given because the requests contain zero bytes, at which a plain C string
    // would end. The SRAM address 0x0140 appears low byte first, as 40 01.
    for (const QByteArray &request : {QByteArray("\xE2\x05\x00", 3), QByteArray("\xE2\x07\x00", 3), QByteArray("\xF7\x40\x01\x00", 4)})
        QVERIFY2(asked.contains(request), request.toHex(' ').constData());
    QCOMPARE(sim.nonReads(), QByteArray());
}

void TestScopeCommands::filesGoWhereTheyBelong_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("withScope");
    QTest::addColumn<int>("scopeChannels");   // -1: the scope stays closed
    QTest::addColumn<qint64>("mainSamples");

    // The second row has no value for AD 1. It still counts as a row, so three rows are expected
    // in the scope.
    const QByteArray several("#,Time (s),AD 0 Dec,AD 1 Dec\r\n1,0.000,5,6\r\n2,0.010,7,\r\n3,0.020,9,10\r\n");
    const QByteArray single("#,Dec,Hex,Time (s)\r\n1,5,05,0.000\r\n2,7,07,0.010\r\n");
    QTest::newRow("several channels to the scope") << several << false << 2 << qint64(0);
    QTest::newRow("one target to the main window") << single << false << -1 << qint64(2);
    QTest::newRow("one target to the scope when asked") << single << true << 1 << qint64(0);
}

void TestScopeCommands::filesGoWhereTheyBelong()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, withScope);
    QFETCH(int, scopeChannels);
    QFETCH(qint64, mainSamples);
    QTemporaryDir dir;
    // The name is the same for all data rows, so only the content and --scope can decide where the
    // file goes.
    const QString file = dir.filePath(QStringLiteral("AD 0 001.csv"));
    WriteFileBytes(file, text);
    QStringList arguments{file};
    if (withScope)
        arguments.prepend(QStringLiteral("--scope"));
    // -1 remains if no scope was opened, which is what the row for the main window expects.
    // samples also starts at -1, so an expected 0 can only come from the window itself.
    int channels = -1;
    qint64 rows = 0;
    qint64 samples = -1;
    runProgram(parse(arguments), [&](App &app, ScopeCommands &commands) {
        if (ScopeWindow *scope = commands.Scope()) {
            channels = scope->Run().ChannelCount();
            rows = scope->Run().RowCount();
        }
        samples = app.AcquisitionWindow()->run().mData.UBound();
        return true;
    });
    QCOMPARE(channels, scopeChannels);
    // The file with two channels has three rows and the one with a single target has two. With the
    // scope closed there is nothing to count.
    if (channels > 0)
        QCOMPARE(rows, qint64(channels == 2 ? 3 : 2));
    QCOMPARE(samples, mainSamples);
}

void TestScopeCommands::menuOpensTheScope()
{
    bool opened = false;
    runProgram(parse({}), [&](App &app, ScopeCommands &commands) {
        QAction *item = app.MenuBar()->findChild<QAction *>(QStringLiteral("ViewScope"));
        // A missing item ends the run at once with opened still false, so the test fails at its
        // last line and not after two minutes of waiting.
        if (!item)
            return true;
        item->trigger();
        // No option asked for the scope, so it can only have come from the menu item. It must be
        // visible as soon as trigger() returns.
        opened = commands.Scope() && commands.Scope()->isVisible();
        return true;
    });
    QVERIFY(opened);
}

QTEST_MAIN(TestScopeCommands)
#include "tst_scope_commands.moc"

// Both programs answer --help and --version as programs, with no display to be had.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// Each data row gives a program, one option and the text expected on its standard output. The
// programs run as separate processes, so their real start-up and exit code are what is checked.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
};

void TestCommandLine::answersWithoutDisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");
    // The MARNOOK_ macros must expand to string literals, because QStringLiteral accepts nothing
    // else.
    const QString version = QStringLiteral(MARNOOK_VERSION);
    QTest::newRow("marnook --version") << QStringLiteral(MARNOOK_PATH) << QStringLiteral("--version")
                                       << QStringLiteral("marnook ") + version + u'\n';
    QTest::newRow("marnook --help") << QStringLiteral(MARNOOK_PATH) << QStringLiteral("--help") << QStringLiteral("--demo");
    QTest::newRow("marnook -h") << QStringLiteral(MARNOOK_PATH) << QStringLiteral("-h") << QStringLiteral("--version");
    QTest::newRow("marnook-record --version") << QStringLiteral(MARNOOK_RECORD_PATH) << QStringLiteral("--version")
                                              << QStringLiteral("marnook-record ") + version + u'\n';
    QTest::newRow("marnook-record --help") << QStringLiteral(MARNOOK_RECORD_PATH) << QStringLiteral("--help")
                                           << QStringLiteral("--read-program");
}

void TestCommandLine::answersWithoutDisplay()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, expected);
    // As on a text console or over ssh: no display, no platform chosen.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value inherited from the test run, such as offscreen, would let
    // a program start its user interface without a display and hide the very dependency looked for
    // here.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {option});
    // This is also false when the program could not be started, so a wrong path fails here and not
    // in the comparisons below.
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, qPrintable(err));
    // A final newline in the expected text asks for the whole output: "marnook ", the version and
    // a newline, with nothing before or after. Without one, as with "--demo", the text only has to
    // occur somewhere in the help.
    QVERIFY2(expected.endsWith(u'\n') ? out == expected : out.contains(expected), qPrintable(out));
    // The help is in the program's language, Qt's own headings too.
    for (const char *english : {"Usage:", "Options:", "Arguments:", "Displays"})
        QVERIFY2(!out.contains(QLatin1String(english)), qPrintable(out));
}

// The guiless main creates a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"

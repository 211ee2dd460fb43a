// marnook-record as a person sees it on a terminal: both streams on one pseudo-terminal, the live
// line drawn in place. Against the board simulator on a pseudo-terminal of its own.

#include "BoardSimProcess.h"
#include "RecorderTestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

// The terminal's side of a pseudo-terminal whose other side is a program's standard output and
// error; what the program wrote comes back with the terminal's own line ends (CR LF).
class Terminal
{
public:
    Terminal()
    {
        if (::openpty(&mMaster, &mSlave, nullptr, nullptr, nullptr) == 0)
            ::fcntl(mMaster, F_SETFL, ::fcntl(mMaster, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal()
    {
        for (int fd : {mMaster, mSlave})
            if (fd >= 0)
                ::close(fd);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool IsOpen() const { return mMaster >= 0; }
    // Starts process with its standard output and error on the terminal.
    void Start(QProcess &process, const QStringList &arguments)
    {
        const int slave = mSlave;
        process.setChildProcessModifier([slave] {
            ::dup2(slave, STDOUT_FILENO);
            ::dup2(slave, STDERR_FILENO);
        });
        process.start(QStringLiteral(MARNOOK_RECORD_PATH), arguments);
        // The program holds the terminal now; the end of its output is seen once it lets go.
        ::close(std::exchange(mSlave, -1));
    }
    // Everything written so far.
    const QByteArray &Take()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(mMaster, buffer, sizeof buffer);
            if (n <= 0)
                break;
            mText.append(buffer, n);
        }
        return mText;
    }

private:
    int mMaster = -1;
    int mSlave = -1;
    QByteArray mText;
};

// Draws the line in place: back to the line's start, the text, the rest of the line cleared.
const QByteArray cClearRest("\x1b[K");

}

class TestRecorderTerminal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void liveLineEndsBeforeWhatFollows_data();
    void liveLineEndsBeforeWhatFollows();
};

// The live line has no line end of its own while it is drawn: whatever ends the run (statistics,
// the file's name, the program read) starts on a line of its own, nothing is drawn after it, and
// the output ends with a line end, so that the shell's prompt starts on a fresh line.
void TestRecorderTerminal::liveLineEndsBeforeWhatFollows_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("stopAt");
    QTest::addColumn<QString>("drawn");
    QTest::addColumn<QString>("firstAfter");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("closing");

    const QStringList targets{"--target", "AD 1", "--target", "AD 2", "--target", "AD 3", "--target", "AD 4"};
    // A slow board: the stop lands inside a cycle, whose cut-short line the engine tells last.
    QTest::newRow("stopped inside a cycle")
        << QStringList{"--fast", "--late", "30"} << targets + QStringList{"--interval", "0", "--output", "{file}"}
        << QByteArray("#3=> ") << QStringLiteral("\r#3=> AD 1=\\d+ AD 2=") << QStringLiteral("[AD 1]")
        << QStringLiteral("run.csv") << QStringLiteral(" 行を {file} に書き出しました");
    QTest::newRow("count reached")
        << QStringList{"--fast"} << QStringList{"--interval", "0", "--count", "5", "--output", "{file}"} << QByteArray()
        << QStringLiteral("\r#1=> \\d+ / ") << QStringLiteral("平均値: ") << QStringLiteral("run.csv")
        << QStringLiteral("marnook-record: 5 行を {file} に書き出しました");
    QTest::newRow("program read-out")
        << QStringList{"--fast", "--late", "1", "--program-size", "300"} << QStringList{"--read-program", "{file}"}
        << QByteArray() << QStringLiteral("\rプログラムを読込み中... \\d+ / 300 バイト\x1b\\[K")
        << QStringLiteral("marnook-record: ") << QStringLiteral("program.bin")
        << QStringLiteral("marnook-record: 300 バイトを {file} に書き出しました");
}

void TestRecorderTerminal::liveLineEndsBeforeWhatFollows()
{
    QFETCH(QStringList, simulator);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, stopAt);
    QFETCH(QString, drawn);
    QFETCH(QString, firstAfter);
    QFETCH(QString, file);
    QFETCH(QString, closing);

    BoardSimProcess board(simulator + cSteadyBoard);
    QVERIFY(board.start());
    QTemporaryDir dir;
    file = dir.filePath(file);
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("{file}"), file);
    closing.replace(QStringLiteral("{file}"), file);

    Terminal terminal;
    QVERIFY(terminal.IsOpen());
    QProcess process;
    terminal.Start(process, QStringList{QStringLiteral("--port"), board.devicePath()} + arguments);
    QVERIFY(process.waitForStarted());
    if (!stopAt.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(terminal.Take().contains(stopAt), 60000);
        QVERIFY(::kill(pid_t(process.processId()), SIGINT) == 0);
    }
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // The terminal gives the rest once the program's side has closed.
    QTRY_VERIFY_WITH_TIMEOUT(terminal.Take().endsWith("\r\n"), 10000);
    const QByteArray text = terminal.Take();

    // Drawn in place, then ended by a line end of its own, and drawn no more after that.
    QVERIFY2(QString::fromUtf8(text).contains(QRegularExpression(drawn)), text.constData());
    const qsizetype lastDrawn = text.lastIndexOf(cClearRest);
    QVERIFY(lastDrawn >= 0);
    QVERIFY2(text.mid(lastDrawn + cClearRest.size()).startsWith("\r\n"), text.mid(lastDrawn).constData());
    const qsizetype after = text.indexOf(firstAfter.toUtf8());
    QVERIFY2(after > lastDrawn, text.constData());
    QCOMPARE(text.at(after - 1), '\n');
    // The file the run made is named, with its path, on the last line.
    QVERIFY2(text.endsWith(closing.toUtf8() + "\r\n"), text.right(200).constData());
    QVERIFY(QFileInfo::exists(file));
}

QTEST_GUILESS_MAIN(TestRecorderTerminal)
#include "tst_recorder_terminal.moc"

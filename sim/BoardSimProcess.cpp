/*
 * Runs the simulator as a child process and checks its traffic through the log file it writes.
 * start() gives the child a temporary folder for the log and takes the terminal path from the
 * first line of its standard output. The queries read the log from disk again on every call, so
 * their results grow while the child runs. parseEntry() picks out the byte lines, notes() the "# "
 * lines, and commands() needs both, in the order they were written.
 */
#include "BoardSimProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <deque>

#include <sys/prctl.h>

Q_LOGGING_CATEGORY(lcSimProcess, "marnook.sim.process")

BoardSimProcess::BoardSimProcess(const QStringList &extraArgs)
    : mExtraArgs(extraArgs)
{
}

BoardSimProcess::~BoardSimProcess()
{
    stop();
}

bool BoardSimProcess::start()
{
    // A second start() must end the earlier child first: replacing mDir deletes the folder that
    // child logs into.
    stop();
    mDir = std::make_unique<QTemporaryDir>();
    if (!mDir->isValid()) {
        qCWarning(lcSimProcess) << "no temporary folder:" << mDir->errorString();
        return false;
    }
    mLogPath = mDir->filePath(QStringLiteral("board.log"));
    mProcess = std::make_unique<QProcess>();
    // Standard error goes straight to the test's own output, while standard output stays readable
    // here because the device path comes over it.
    mProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The simulator must not outlive a test that crashes.
    mProcess->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    mProcess->start(QStringLiteral(MARNOOK_BOARDSIM_PATH),
                    mExtraArgs + QStringList{QStringLiteral("--log"), mLogPath});
    if (!mProcess->waitForStarted(10000)) {
        qCWarning(lcSimProcess) << "marnook-boardsim did not start:" << mProcess->errorString();
        return false;
    }
    // The 20 seconds cover the whole wait. It is cut into slices of at most one second so that a
    // child that has died is noticed early, and a line printed just before its exit still counts.
    const QDeadlineTimer deadline(20000);
    while (!mProcess->canReadLine()) {
        if (deadline.hasExpired() || mProcess->state() != QProcess::Running) {
            qCWarning(lcSimProcess) << "marnook-boardsim gave no device path";
            return false;
        }
        mProcess->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
    mDevicePath = QString::fromLocal8Bit(mProcess->readLine()).trimmed();
    return !mDevicePath.isEmpty();
}

bool BoardSimProcess::isRunning() const
{
    return mProcess && mProcess->state() == QProcess::Running;
}

// Leaves mProcess and mDir in place, so the log can still be read after the child has ended. A
// child that ignores the polite request for ten seconds is killed.
void BoardSimProcess::stop()
{
    if (!mProcess)
        return;
    if (mProcess->state() != QProcess::NotRunning) {
        mProcess->terminate();
        if (!mProcess->waitForFinished(10000)) {
            mProcess->kill();
            mProcess->waitForFinished(10000);
        }
    }
}

bool BoardSimProcess::parseEntry(const QByteArray &line, SimLogEntry &entry)
{
    // Notes and the empty piece after the last newline are normal and get no warning, unlike a
    // malformed line.
    if (line.isEmpty() || line.startsWith('#'))
        return false;
    const QList<QByteArray> f = line.split(' ');
    bool okTime = false;
    bool okByte = false;
    // value() yields an empty array for a missing field, so a short line fails the conversions
    // instead of reading out of range. "1234 H 52" becomes 1234 µs, from the host, 0x52.
    const double micros = f.value(0).toDouble(&okTime);
    const uint byte = f.value(2).toUInt(&okByte, 16);
    if (f.size() != 3 || !okTime || !okByte || byte > 0xFF || (f[1] != "H" && f[1] != "B")) {
        qCWarning(lcSimProcess) << "bad byte log line:" << line;
        return false;
    }
    // Written only on success; a rejected line leaves the caller's entry as it was.
    entry = {micros, f[1] == "H", quint8(byte)};
    return true;
}

QList<SimLogEntry> BoardSimProcess::parseLog(const QByteArray &text)
{
    QList<SimLogEntry> entries;
    SimLogEntry entry{};
    for (const QByteArray &line : text.split('\n'))
        if (parseEntry(line, entry))
            entries.append(entry);
    return entries;
}

QByteArray BoardSimProcess::logText() const
{
    QFile file(mLogPath);
    if (mLogPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    // Without any newline lastIndexOf() gives -1, so the text is cut to length 0.
    QByteArray text = file.readAll();
    // A line still being written is left for the next look.
    text.truncate(text.lastIndexOf('\n') + 1);
    return text;
}

QList<SimLogEntry> BoardSimProcess::log() const
{
    return parseLog(logText());
}

QList<QByteArray> BoardSimProcess::notes() const
{
    QList<QByteArray> out;
    for (const QByteArray &line : logText().split('\n'))
        if (line.startsWith("# "))
            out.append(line.mid(2));
    return out;
}

// Replays the log, pairing each board byte with the oldest host byte still owed an answer. Say
// host bytes come at 100 and 200 µs and the second ends the first command: owed holds -1 and 0. A
// board byte at 700 µs removes the -1, and one at 900 µs sets out[0].mAnswerMicros to 900.
QList<SimCommand> BoardSimProcess::commands() const
{
    QList<SimCommand> out;
    // Host bytes still owed their answer, oldest first, each with the command it ended (-1: none).
    std::deque<qsizetype> owed;
    // The newest host byte is owed's last entry; its notes follow it at once.
    bool newestOwed = false;
    double hostMicros = 0.0;
    SimLogEntry entry{};
    for (const QByteArray &line : logText().split('\n')) {
        if (parseEntry(line, entry)) {
            if (entry.mFromHost) {
                hostMicros = entry.mMicros;
                owed.push_back(-1);
                newestOwed = true;
            } else if (!owed.empty()) {
                if (owed.front() >= 0)
                    out[owed.front()].mAnswerMicros = entry.mMicros;
                owed.pop_front();
                // Once the queue has run empty the newest host byte is answered, and a later note
                // must not touch owed.back().
                newestOwed = newestOwed && !owed.empty();
            }
            continue;
        }
        if (!line.startsWith("# "))
            continue;
        const QByteArray note = line.mid(2);
        if (note.startsWith("dropped: answer to") || note.startsWith("no answer to") || note.startsWith("stopped: no answer to")
            || note.startsWith("never answered:")) {
            // This byte will get no answer, so it leaves the queue; otherwise all later answers
            // would be paired one byte too early.
            if (newestOwed)
                owed.pop_back();
            newestOwed = false;
            continue;
        }
        // What was on its way is gone with the line.
        if (note == "hang-up") {
            owed.clear();
            newestOwed = false;
            continue;
        }
        const bool forgotten = note.startsWith("forgot ");
        if (!forgotten && !note.startsWith("command "))
            continue;
        // For "command 01 02 (read) = 7F", open is 13 and close 19: the hex part is the 5
        // characters from 8, the kind is "read" and the value 127.
        const qsizetype open = note.lastIndexOf(" (");
        const qsizetype close = note.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QByteArray hexBytes = note.mid(note.indexOf(' ') + 1, open - note.indexOf(' ') - 1);
        SimCommand command{QByteArray::fromHex(hexBytes), note.mid(open + 2, close - open - 2), forgotten};
        const qsizetype equals = note.indexOf(" = ", close);
        if (equals >= 0)
            command.mValue = int(note.mid(equals + 3, 2).toUInt(nullptr, 16));
        command.mMicros = hostMicros;
        // A forgotten command is noted after the byte that followed the pause. That byte belongs
        // to the next exchange, so its answer is not credited here. The index is taken before the
        // append.
        if (!forgotten && newestOwed)
            owed.back() = out.size();
        out.append(command);
    }
    return out;
}

QList<quint8> BoardSimProcess::commandValues(const QByteArray &request) const
{
    QList<quint8> out;
    for (const SimCommand &c : commands())
        if (!c.mForgotten && c.mBytes == request && c.mValue >= 0)
            out.append(quint8(c.mValue));
    return out;
}

QByteArray BoardSimProcess::nonReads() const
{
    QByteArray out;
    for (const SimCommand &c : commands())
        if (c.mKind != "read")
            out += (c.mForgotten ? "forgot " : "") + c.mBytes.toHex(' ') + " (" + c.mKind + ")\n";
    return out;
}

QByteArray BoardSimProcess::bytes(bool fromHost) const
{
    QByteArray out;
    for (const SimLogEntry &e : log())
        if (e.mFromHost == fromHost)
            out.append(char(e.mByte));
    return out;
}

QByteArray BoardSimProcess::hostBytes() const
{
    return bytes(true);
}

QByteArray BoardSimProcess::boardBytes() const
{
    return bytes(false);
}

// Counts on one board byte per host byte. With requestLength 4 it takes indices 3, 7 and 11; ten
// bytes give two values and the unfinished rest is ignored. requestLength is also the step, so it
// must be at least 1.
QList<quint8> BoardSimProcess::exchangeValues(int requestLength) const
{
    const QByteArray board = boardBytes();
    QList<quint8> values;
    for (qsizetype i = requestLength - 1; i < board.size(); i += requestLength)
        values.append(quint8(board.at(i)));
    return values;
}

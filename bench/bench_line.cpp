// How the recorder rides imperfect lines: marnook-record (one A/D input of noise, interval 0)
// against marnook-boardsim at real 9600-baud timing, for a fixed time per case, with lost answers,
// late answers and a radio link's delay. For each case: the rate as a share of its clean case's,
// the longest gap between rows (and the wait for the first when it is long), the exchanges given
// up, and whether every kept value is the board's answer to its own request (against the
// simulator's byte log). Then what the lateness alone leaves of the rate on a lock-step line.
//
// Run a Release build: bench/bench_line [--quick]

#include "BoardSimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

namespace {

// A/D 2 is noise, a new value every millisecond: a value taken for the wrong request shows.
const QByteArray cRequest = QByteArray::fromHex("E20200");
constexpr const char *cSeed = "7";
constexpr int cAnswersPerExchange = 3;
// A row's time against the moment its answer reached the host: the time column's millisecond,
// and the host's reading it a little after. The next answer is at least three turns (7.75 ms)
// after the host read the one before.
constexpr double cToleranceMicros = 5000.0;

struct LineCase
{
    const char *mName;
    QStringList mArgs;
    // The case whose rate this one's is a share of.
    int mClean = 0;
    // The lateness the line itself imposes, for its ceiling.
    double mLateMs = 0.0;
    double mLateShare = 0.0;
};

struct Row
{
    int mValue = 0;
    double mMicros = 0.0;
};

struct Outcome
{
    QString mFailure;
    QList<Row> mRows;
    double mSeconds = 0.0;
    qint64 mGivenUp = -1;
    qint64 mNotOwn = 0;
    QByteArray mNonReads;

    double rate() const { return mSeconds > 0.0 ? double(mRows.size()) / mSeconds : 0.0; }
    // Between consecutive rows; the wait for the first row is told apart.
    double longestGapSeconds() const
    {
        double longest = mRows.size() < 2 ? mSeconds * 1e6 : 0.0;
        for (qsizetype i = 1; i < mRows.size(); ++i)
            longest = std::max(longest, mRows[i].mMicros - mRows[i - 1].mMicros);
        return longest / 1e6;
    }
    double firstRowSeconds() const { return mRows.isEmpty() ? mSeconds : mRows.first().mMicros / 1e6; }
};

// The recorder's rows: "#,Dec,Hex,Time (s)" with seconds to the millisecond.
QList<Row> readRows(const QString &path, QString &failure)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("no output file");
        return {};
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    const QList<QByteArray> heading = lines.value(0).trimmed().split(',');
    const qsizetype valueColumn = heading.indexOf("Dec");
    const qsizetype timeColumn = heading.indexOf("Time (s)");
    if (valueColumn < 0 || timeColumn < 0) {
        failure = QStringLiteral("unexpected heading ") + QString::fromUtf8(lines.value(0).trimmed());
        return {};
    }
    QList<Row> rows;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].trimmed().split(',');
        if (fields.size() <= std::max(valueColumn, timeColumn))
            continue;
        bool okValue = false;
        bool okTime = false;
        const int value = fields[valueColumn].toInt(&okValue);
        const double seconds = fields[timeColumn].toDouble(&okTime);
        if (okValue && okTime)
            rows.append({value, seconds * 1e6});
    }
    return rows;
}

// The lost exchanges of the statistics block: "応答のない交信: 1.23 % (n / m 交信)".
qint64 givenUp(const QString &statistics)
{
    static const QRegularExpression pattern(QStringLiteral("応答のない交信[^\\n]*\\((\\d+) / \\d+ 交信\\)"));
    const QRegularExpressionMatch match = pattern.match(statistics);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Pairs each row with the answer it came from and counts the rows that are not that answer's
// value. On a lock-step line no other answer comes between an answer reaching the host and the
// host reading it, so a row belongs to the last answer that had arrived by its time; each answer
// gives one row at most. The clocks are aligned on the first row, against one of the first few
// answers: the one under which most rows fall on an answer in time (values play no part in it).
qint64 rowsNotTheirOwn(const QList<Row> &rows, const QList<SimCommand> &answers)
{
    if (rows.isEmpty())
        return 0;
    if (answers.isEmpty())
        return rows.size();
    const auto pair = [&](qsizetype first, qint64 &onTime) {
        const double offset = answers[first].mAnswerMicros - rows.first().mMicros;
        QList<qsizetype> pairs;
        qsizetype previous = first - 1;
        onTime = 0;
        for (const Row &row : rows) {
            const double t = row.mMicros + offset;
            qsizetype k = previous;
            while (k + 1 < answers.size() && answers[k + 1].mAnswerMicros <= t + cToleranceMicros)
                ++k;
            if (k == previous) {
                pairs.append(-1);
                continue;
            }
            onTime += std::abs(answers[k].mAnswerMicros - t) <= cToleranceMicros;
            pairs.append(k);
            previous = k;
        }
        return pairs;
    };
    QList<qsizetype> best;
    qint64 bestOnTime = -1;
    for (qsizetype first = 0; first < std::min<qsizetype>(answers.size(), 8); ++first) {
        qint64 onTime = 0;
        const QList<qsizetype> pairs = pair(first, onTime);
        if (onTime > bestOnTime) {
            bestOnTime = onTime;
            best = pairs;
        }
    }
    qint64 notOwn = 0;
    for (qsizetype i = 0; i < rows.size(); ++i)
        notOwn += best[i] < 0 || answers[best[i]].mValue != rows[i].mValue;
    return notOwn;
}

Outcome runCase(const LineCase &c, int seconds)
{
    Outcome out;
    BoardSimProcess board(c.mArgs + QStringList{QStringLiteral("--seed"), QString::fromLatin1(cSeed)});
    if (!board.start()) {
        out.mFailure = QStringLiteral("the simulator did not start");
        return out;
    }
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("run.csv"));
    const QString errors = dir.filePath(QStringLiteral("stderr.txt"));
    QProcess recorder;
    recorder.setStandardErrorFile(errors);
    // The recorder must not outlive a benchmark that is stopped.
    recorder.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QElapsedTimer wall;
    wall.start();
    recorder.start(QStringLiteral(MARNOOK_RECORD_PATH),
                   {QStringLiteral("--port"), board.devicePath(), QStringLiteral("--target"), QStringLiteral("AD 2"),
                    QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--output"), output});
    if (!recorder.waitForStarted(10000)) {
        out.mFailure = QStringLiteral("marnook-record did not start: ") + recorder.errorString();
        return out;
    }
    if (recorder.waitForFinished(seconds * 1000)) {
        QFile err(errors);
        const QByteArray said = err.open(QIODevice::ReadOnly) ? err.readAll().trimmed() : QByteArray();
        out.mFailure = QStringLiteral("marnook-record ended by itself with status %1: %2")
                           .arg(recorder.exitCode())
                           .arg(QString::fromUtf8(said.split('\n').last()));
        return out;
    }
    ::kill(recorder.processId(), SIGINT);
    out.mSeconds = double(wall.nsecsElapsed()) / 1e9;
    if (!recorder.waitForFinished(30000)) {
        recorder.kill();
        recorder.waitForFinished(10000);
        out.mFailure = QStringLiteral("marnook-record did not stop on SIGINT");
        return out;
    }
    board.stop();

    out.mRows = readRows(output, out.mFailure);
    out.mGivenUp = givenUp(QString::fromUtf8(recorder.readAllStandardOutput()));
    QList<SimCommand> answers;
    for (const SimCommand &command : board.commands())
        if (!command.mForgotten && command.mBytes == cRequest && command.mValue >= 0 && command.mAnswerMicros >= 0.0)
            answers.append(command);
    out.mNotOwn = rowsNotTheirOwn(out.mRows, answers);
    out.mNonReads = board.nonReads();
    return out;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const int seconds = quick ? 10 : 30;
    const auto args = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *a : list)
            out.append(QString::fromLatin1(a));
        return out;
    };
    const QList<LineCase> cases{
        {"clean", {}, 0},
        {"1% dropped", args({"--drop", "0.01"}), 0},
        {"10% dropped", args({"--drop", "0.1"}), 0},
        {"5% 150 ms late", args({"--late", "150", "--late-share", "0.05"}), 0, 150.0, 0.05},
        {"radio clean", args({"--radio", "12"}), 0},
        {"radio-like", args({"--radio", "12", "--late", "80", "--late-share", "0.03"}), 4, 80.0, 0.03},
    };

    std::printf("marnook-record --target \"AD 2\" --interval 0 against marnook-boardsim (9600 baud, seed %s), %d s a case\n",
                cSeed, seconds);
    std::fflush(stdout);
    QList<Outcome> outcomes;
    bool allOwn = true;
    for (const LineCase &c : cases) {
        outcomes.append(runCase(c, seconds));
        const Outcome &o = outcomes.last();
        if (!o.mFailure.isEmpty()) {
            std::printf("line %s: failed: %s\n", c.mName, qPrintable(o.mFailure));
            allOwn = false;
            std::fflush(stdout);
            continue;
        }
        const Outcome &clean = outcomes.at(c.mClean);
        const double share = clean.rate() > 0.0 ? o.rate() / clean.rate() : 0.0;
        const QString givenUp = o.mGivenUp >= 0 ? QString::number(o.mGivenUp) : QStringLiteral("(not reported)");
        const QString own = o.mNotOwn == 0
                                ? QStringLiteral("kept values all their own")
                                : QStringLiteral("kept values NOT all their own (%1 of %2)").arg(o.mNotOwn).arg(o.mRows.size());
        std::printf("line %s: %.2f of the clean rate, longest gap %.2f s, given up %s, %s\n", c.mName, share,
                    o.longestGapSeconds(), qPrintable(givenUp), qPrintable(own));
        // The first row waits for the line to be known: a loss before anything was learnt costs more.
        if (o.firstRowSeconds() > 0.5)
            std::printf("  %s: the first row came after %.2f s\n", c.mName, o.firstRowSeconds());
        if (!o.mNonReads.isEmpty()) {
            const QList<QByteArray> commands = o.mNonReads.trimmed().split('\n');
            std::printf("warning %s: the board received %lld commands that are not reads, first %s\n", c.mName,
                        qint64(commands.size()), commands.first().constData());
        }
        allOwn = allOwn && o.mNotOwn == 0 && o.mNonReads.isEmpty();
        std::fflush(stdout);
    }

    // Each late answer holds a lock-step line for its lateness, whatever the host does.
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const LineCase &c = cases[i];
        const Outcome &clean = outcomes.at(c.mClean);
        if (c.mLateMs <= 0.0 || clean.rate() <= 0.0)
            continue;
        const double exchangeMs = 1000.0 / clean.rate();
        const double heldMs = cAnswersPerExchange * c.mLateShare * c.mLateMs;
        std::printf("ceiling %s: %.2f of the clean rate (%.2f ms an exchange, plus %d x %g x %g ms)\n", c.mName,
                    exchangeMs / (exchangeMs + heldMs), exchangeMs, cAnswersPerExchange, c.mLateShare, c.mLateMs);
    }
    return allOwn ? 0 : 2;
}

/*
 * Turns the command line into BoardOptions, checks the values that depend on each other, and
 * serves the simulated board through a PtyServer. SRAM presets go into the board's model before
 * the pseudo-terminal is opened, and the device path is printed only once the log and link are in
 * place too. The exit code is 2 for a bad option, 1 when something cannot be opened, and otherwise
 * what run() returns.
 */
#include "PtyServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Returns false so that a caller can report and fail in one expression.
bool fail(const QString &message)
{
    std::fprintf(stderr, "marnook-boardsim: %s\n", qPrintable(message));
    return false;
}

// An option that was not given counts as a success and leaves out untouched, so the defaults in
// BoardOptions hold. The scale turns milliseconds into microseconds: --latency 0.5 with scale 1000
// gives 500. An integer T drops the fraction, so 2.7 becomes 2.
template <typename T>
bool number(const QCommandLineParser &parser, const QString &name, T &out, double scale = 1.0)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const double v = parser.value(name).toDouble(&ok);
    if (!ok || v < 0)
        return fail(QStringLiteral("--%1 needs a number of at least 0").arg(name));
    out = T(v * scale);
    return true;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("marnook-boardsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates an MR-C3024 board on a pseudo-terminal. The device path is printed as the\n"
        "first line on standard output; serves until SIGINT or SIGTERM.\n"
        "Byte log lines: <µs since start> <H host to board | B board to host> <byte in hex>;\n"
        "lines starting with # are notes: faults that struck, idle resets, and every command the\n"
        "board carried out (\"# command <bytes> (<kind>)\") or forgot after a pause (\"# forgot ...\").\n"
        "Exchanges and bytes in an exchange count from 1."));
    parser.addHelpOption();
    // Entries with a third string take a value, and that string is its name in the help text;
    // entries without one are plain switches, read with isSet().
    const QList<QCommandLineOption> options = {
        {QStringLiteral("fast"), QStringLiteral("No wire time and no latency: answer at once.")},
        {QStringLiteral("latency"), QStringLiteral("Board latency before each answer, ms (default 0.5)."), QStringLiteral("ms")},
        {QStringLiteral("baud"), QStringLiteral("Rate the wire time is reckoned at (default 9600)."), QStringLiteral("bps")},
        {QStringLiteral("idle-reset"), QStringLiteral("Forget an unfinished exchange after this pause, ms; 0 never (default 50)."), QStringLiteral("ms")},
        {QStringLiteral("keep-partial"), QStringLiteral("Never forget an unfinished exchange, however long the pause (as --idle-reset 0).")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the noise waveforms and random faults (default 1)."), QStringLiteral("n")},
        {QStringLiteral("program-size"), QStringLiteral("Size of the program in external ROM, bytes (default 512, at least 16)."), QStringLiteral("bytes")},
        {QStringLiteral("sram"), QStringLiteral("Preset an SRAM byte, both in hex, e.g. 0200=7F (repeatable)."), QStringLiteral("addr=value")},
        {QStringLiteral("modem"), QStringLiteral("Put a BlueSMiRF modem in front of the board (\"$$$\" enters its command mode).")},
        {QStringLiteral("link"), QStringLiteral("Also reach the device through a symbolic link at this path (removed at exit)."), QStringLiteral("path")},
        {QStringLiteral("log"), QStringLiteral("Write every byte in and out to this file, one line per byte."), QStringLiteral("file")},
        {QStringLiteral("never-answer"), QStringLiteral("Fault: never answer the k-th byte of any exchange."), QStringLiteral("k")},
        {QStringLiteral("drop"), QStringLiteral("Fault: lose each answer with probability p (0..1)."), QStringLiteral("p")},
        {QStringLiteral("junk"), QStringLiteral("Fault: replace each answer byte by a random byte with probability p (0..1)."), QStringLiteral("p")},
        {QStringLiteral("extra"), QStringLiteral("Fault: follow every answer with n random bytes."), QStringLiteral("n")},
        {QStringLiteral("late"), QStringLiteral("Fault: the board answers this much later, ms (a busy board)."), QStringLiteral("ms")},
        {QStringLiteral("late-share"), QStringLiteral("With --late: the share of answers that come late, 0..1 (default 1)."), QStringLiteral("p")},
        {QStringLiteral("stall"), QStringLiteral("Fault: answers are held up this long on their way, ms (a stalled radio link; the board answered on time and counts its pause from then)."), QStringLiteral("ms")},
        {QStringLiteral("stall-share"), QStringLiteral("With --stall: the share of answers held up, 0..1 (default 1)."), QStringLiteral("p")},
        {QStringLiteral("radio"), QStringLiteral("Fault: every answer reaches the host this much later, ms (a radio link's fixed delay; the board answered on time and counts its pause from then)."), QStringLiteral("ms")},
        {QStringLiteral("flood"), QStringLiteral("Fault: send random bytes without pause, as fast as the line takes them.")},
        {QStringLiteral("hang-up-after"), QStringLiteral("Fault: close the line once exchange n has ended."), QStringLiteral("n")},
        {QStringLiteral("hang-up-for"), QStringLiteral("With --hang-up-after or --hang-up-every: serve again on a new line (and move --link to it) this much later, ms, as a cable plugged back in."), QStringLiteral("ms")},
        {QStringLiteral("hang-up-every"), QStringLiteral("Fault, with --hang-up-for: close the line at the end of the first exchange this long after it was opened or plugged back in, ms, again and again."), QStringLiteral("ms")},
        {QStringLiteral("stop-after"), QStringLiteral("Fault: answer nothing after exchange n (0: never answer)."), QStringLiteral("n")},
    };
    parser.addOptions(options);
    // Prints the help or an error about an unknown option and exits by itself, so the code below
    // sees only options from the list.
    parser.process(app);

    BoardOptions o;
    o.mFast = parser.isSet(QStringLiteral("fast"));
    o.mModem = parser.isSet(QStringLiteral("modem"));
    // The chain stops at the first bad number, so only one message is printed.
    bool ok = number(parser, QStringLiteral("latency"), o.mLatencyMicros, 1000.0)
              && number(parser, QStringLiteral("baud"), o.mBaudRate)
              && number(parser, QStringLiteral("idle-reset"), o.mIdleResetMicros, 1000.0)
              && number(parser, QStringLiteral("seed"), o.mSeed)
              && number(parser, QStringLiteral("program-size"), o.mProgramSize)
              && number(parser, QStringLiteral("never-answer"), o.mNeverAnswerByte)
              && number(parser, QStringLiteral("drop"), o.mDropProbability)
              && number(parser, QStringLiteral("junk"), o.mJunkProbability)
              && number(parser, QStringLiteral("extra"), o.mExtraBytes)
              && number(parser, QStringLiteral("late"), o.mLateMicros, 1000.0)
              && number(parser, QStringLiteral("late-share"), o.mLateProbability)
              && number(parser, QStringLiteral("stall"), o.mStallMicros, 1000.0)
              && number(parser, QStringLiteral("stall-share"), o.mStallProbability)
              && number(parser, QStringLiteral("radio"), o.mRadioMicros, 1000.0)
              && number(parser, QStringLiteral("hang-up-after"), o.mHangUpAfter)
              && number(parser, QStringLiteral("hang-up-every"), o.mHangUpEveryMicros, 1000.0)
              && number(parser, QStringLiteral("stop-after"), o.mStopAfter);
    // Negative means that a hang-up is final, as PtyServer::setReplugAfter takes it. A given 0 is
    // different: it asks for a new line without delay.
    double replugMicros = -1.0;
    ok = ok && number(parser, QStringLiteral("hang-up-for"), replugMicros, 1000.0);
    // A replug time without a hang-up would have no effect, so it is refused. Here 0 counts as no
    // hang-up for both options, while 0 is a valid replug time.
    if (ok && replugMicros >= 0 && o.mHangUpAfter <= 0 && o.mHangUpEveryMicros <= 0)
        ok = fail(QStringLiteral("--hang-up-for needs --hang-up-after or --hang-up-every"));
    // Without a replug the first hang-up would end the program, and there would be no line left to
    // close again.
    if (ok && o.mHangUpEveryMicros > 0 && replugMicros < 0)
        ok = fail(QStringLiteral("--hang-up-every needs --hang-up-for"));
    // Applied after the numbers are read, so it wins over --idle-reset wherever the two stand on
    // the command line.
    if (parser.isSet(QStringLiteral("keep-partial")))
        o.mIdleResetMicros = 0.0;
    // number() lets 0 through, but a wire time cannot be reckoned from a rate of 0.
    if (ok && o.mBaudRate <= 0)
        ok = fail(QStringLiteral("--baud must be above 0"));
    if (!ok)
        return 2;

    // Installed before anything is opened, so that a stop signal during set-up already meets the
    // handlers.
    PtyServer::installSignalHandlers();
    PtyServer server(o);
    server.setReplugAfter(replugMicros);
    server.setFlood(parser.isSet(QStringLiteral("flood")));
    for (const QString &preset : parser.values(QStringLiteral("sram"))) {
        // For 0200=7F the parts are 0200 and 7F, which give address 512 and value 127. value()
        // returns an empty string for a missing part, so a preset without an equals sign fails in
        // toInt instead of reading past the list, and one with two equals signs is caught by the
        // part count.
        const QStringList parts = preset.split(QLatin1Char('='));
        bool okAddress = false;
        bool okValue = false;
        const int address = parts.value(0).toInt(&okAddress, 16);
        const int value = parts.value(1).toInt(&okValue, 16);
        // The address has to fit in 16 bits and the value in one byte; the cast to quint8 below
        // relies on this.
        if (parts.size() != 2 || !okAddress || !okValue || address < 0 || address > 0xFFFF
            || value < 0 || value > 0xFF) {
            fail(QStringLiteral("--sram wants addr=value in hex, got %1").arg(preset));
            return 2;
        }
        server.line().model().setSram(address, quint8(value));
    }

    QString error;
    // The order matters: the link needs the device that open() makes. The first step that fails
    // leaves its reason in error and skips the rest.
    if (!server.open(error)
        || (parser.isSet(QStringLiteral("log")) && !server.openLog(parser.value(QStringLiteral("log")), error))
        || (parser.isSet(QStringLiteral("link")) && !server.makeLink(parser.value(QStringLiteral("link")), error))) {
        fail(error);
        return 1;
    }
    std::printf("%s\n", qPrintable(server.devicePath()));
    // Output to a pipe is buffered and run() blocks, so without the flush a script waiting for the
    // path would not get it while the board serves.
    std::fflush(stdout);
    return server.run();
}

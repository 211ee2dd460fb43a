// Writes the reply path's seed corpus: each command played against the simulated board, the
// board's answers taken from its byte log, one read per answer.
// Usage: make_reply_seeds FOLDER

#include "AgreeingPrompts.h"
#include "ReplyScript.h"
#include "SimSerialPortService.h"
#include "TestEnvironment.h"
#include "link/TransSepaWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <cstdio>

namespace {

// One row of the table in main. The kind, address and payload go into the script unchanged, the
// name becomes the file's name, and mModem puts the simulated modem in front of the board.
struct Seed
{
    const char *mName;
    quint8 mKind;
    qint32 mAddress;
    QByteArray mPayload;
    bool mModem = false;
};

// The board's answers between two host bytes form one read.
QList<QByteArray> answersOf(const QList<SimLogEntry> &log)
{
    // A log of host, board, board, host, board gives two reads, of 2 bytes and 1 byte. Host bytes
    // that got no answer add no empty read, which matters because the fuzz target takes an empty
    // read for a timer tick.
    QList<QByteArray> reads;
    bool inAnswer = false;
    for (const SimLogEntry &entry : log) {
        if (entry.mFromHost) {
            inAnswer = false;
            continue;
        }
        // The new entry must exist before last() is used, which is not allowed on an empty list.
        if (!inAnswer)
            reads.append(QByteArray());
        reads.last() += char(entry.mByte);
        inAnswer = true;
    }
    return reads;
}

QByteArray play(const Seed &seed, TestEnvironment &env)
{
    BoardOptions options;
    options.mFast = true;
    options.mProgramSize = 40;
    options.mModem = seed.mModem;
    SimSerialPortService board(options);
    env.choosePort(SimSerialPortService::portName());
    env.mPref->mConnectType = 0;

    ReplyScript script;
    script.mKind = seed.mKind;
    script.mAddress = seed.mAddress;
    script.mPayload = seed.mPayload;
    {
        // The link is gone at the end of this block, so the log read after it is complete.
        TransSepaWindow link(board);
        script.Start(link);
        // Long enough for the read-out job's 500 ms steps.
        QDeadlineTimer deadline(2500);
        // Nothing else runs the event loop, so timers and port signals depend on this. The loop
        // lasts the full 2.5 s even when the command is done sooner: the 16 seeds take about 40 s.
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    script.mReads = answersOf(board.log());
    // The job runner moves on at its timer's ticks, which the fuzz target plays as empty reads.
    if (seed.mKind == ReplyScript::cProgramReadOut) {
        // Reads A and B become A, empty, B, empty.
        QList<QByteArray> ticked;
        for (const QByteArray &read : std::as_const(script.mReads))
            ticked << read << QByteArray();
        script.mReads = ticked;
    }
    return script.Encode();
}

}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("marnook.*=false"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // The folder must exist already, as opening a file does not create it; otherwise the first
    // seed ends the program with code 1.
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    TestEnvironment env(QStringLiteral("MarnookSeeds"));
    // SetPrompts gets a pointer to this object, so it has to live as long as links are played.
    AgreeingPrompts prompts;
    Module1::SetPrompts(&prompts);

    // The addresses point at content the board model sets up: 0x0530 is its gyro byte, 0x000E the
    // program size in external ROM, 0x0140 the start of its prefilled SRAM block.
    const QList<Seed> seeds = {
        {"status-ad0", ReplyScript::cStatus, 0, QByteArray::fromHex("E20000")},
        {"status-bit-input", ReplyScript::cStatus, 0, QByteArray::fromHex("E00100")},
        {"status-servo-group", ReplyScript::cStatus, 0, QByteArray::fromHex("D4000000000000")},
        {"one-byte-break", ReplyScript::cOneByte, 0, QByteArray::fromHex("00")},
        {"one-byte-reset", ReplyScript::cOneByte, 0, QByteArray::fromHex("03")},
        {"information", ReplyScript::cInformation, 0, {}},
        {"transmission", ReplyScript::cTransmission, 0, QByteArray("ABC")},
        {"sram-read", ReplyScript::cMemoryRead, 0x0530, QByteArray::fromHex("0000")},
        {"internal-rom-read", ReplyScript::cMemoryRead, 0x0100, QByteArray::fromHex("010000")},
        {"external-rom-read", ReplyScript::cMemoryRead, 0x000E, QByteArray::fromHex("0200")},
        {"sram-write", ReplyScript::cSramWrite, 0x0140, QByteArray::fromHex("0102")},
        {"internal-rom-write", ReplyScript::cRomWrite, 0x0010, QByteArray::fromHex("5A")},
        {"external-rom-write", ReplyScript::cRomWrite, 0x0010, QByteArray::fromHex("5B")},
        {"program-read-out", ReplyScript::cProgramReadOut, 0, {}},
        {"modem-dialogue", ReplyScript::cModemDialogue, 0, {}, true},
        {"servo-list", ReplyScript::cServoList, 0x0203, QByteArray("90,120")},
    };
    for (const Seed &seed : seeds) {
        QFile file(folder.filePath(QString::fromLatin1(seed.mName)));
        // The file is opened before the command is played, so a bad folder shows at once and not
        // after the wait.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(play(seed, env)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}

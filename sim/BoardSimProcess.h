#pragma once

#include "SimLogEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

// A command the simulated board carried out, or forgot half-done after a pause.
struct SimCommand
{
    QByteArray mBytes;
    // BoardModel::commandKind: "read", "servo", "write", ...
    QByteArray mKind;
    bool mForgotten = false;
    // What the board answered to the command's last byte (before any fault on the line); -1
    // when it answered nothing.
    int mValue = -1;
    // The log's stamp of the host byte that ended the command, or after which it was forgotten.
    double mMicros = 0.0;
    // The log's stamp of the answer to its last byte reaching the host; -1 when none did (lost
    // on the line, or never given). Host bytes are answered in order, one answer each, so this
    // holds where every answer is one byte: not with --extra or --modem.
    double mAnswerMicros = -1.0;
};

// Runs marnook-boardsim for a test: a real pseudo-terminal to open with QSerialPort, and the
// simulator's byte log to check what crossed the line.
class BoardSimProcess
{
public:
    explicit BoardSimProcess(const QStringList &extraArgs = {});
    ~BoardSimProcess();
    BoardSimProcess(const BoardSimProcess &) = delete;
    BoardSimProcess &operator=(const BoardSimProcess &) = delete;

    // Starts the simulator and waits for its device path; false if it did not come up.
    bool start();
    QString devicePath() const { return mDevicePath; }
    // The byte log written so far, and its file (gone with the simulator).
    QList<SimLogEntry> log() const;
    QString logPath() const { return mLogPath; }
    QByteArray hostBytes() const;
    QByteArray boardBytes() const;
    // The value of each complete exchange of requestLength bytes on a healthy line: the board's
    // last answer of it, in order.
    QList<quint8> exchangeValues(int requestLength) const;
    // The simulator's notes in the log (faults that struck, idle resets), without the "# ".
    QList<QByteArray> notes() const;
    // Every command the board carried out or forgot, in order, from the log's notes.
    QList<SimCommand> commands() const;
    // The values the board answered to each command it carried out that was exactly request, in
    // order (what left the board; a fault on the line may still have lost one).
    QList<quint8> commandValues(const QByteArray &request) const;
    // The commands (carried out or forgotten half-done) that were not reads, as text for a
    // message; empty when the board only ever read.
    QByteArray nonReads() const;
    // Whether the simulator is still running (a hang-up fault ends it).
    bool isRunning() const;
    void stop();

    // Parses a byte log text.
    static QList<SimLogEntry> parseLog(const QByteArray &text);

private:
    // One byte line of the log; false for a note or a line that does not read.
    static bool parseEntry(const QByteArray &line, SimLogEntry &entry);
    QByteArray bytes(bool fromHost) const;
    QByteArray logText() const;

    QStringList mExtraArgs;
    std::unique_ptr<QTemporaryDir> mDir;
    std::unique_ptr<QProcess> mProcess;
    QString mLogPath;
    QString mDevicePath;
};

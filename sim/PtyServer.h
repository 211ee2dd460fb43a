#pragma once

#include "BoardLine.h"

#include <QString>

#include <deque>

// Serves one simulated board on a pseudo-terminal until a stop signal or a hang-up fault.
class PtyServer
{
public:
    explicit PtyServer(const BoardOptions &options);
    ~PtyServer();
    PtyServer(const PtyServer &) = delete;
    PtyServer &operator=(const PtyServer &) = delete;

    BoardLine &line() { return mLine; }

    // Opens the pseudo-terminal; on failure returns false with the reason in error.
    bool open(QString &error);
    QString devicePath() const { return mDevicePath; }
    bool makeLink(const QString &linkPath, QString &error);
    bool openLog(const QString &path, QString &error);

    // After a hang-up, serve again on a new pseudo-terminal this much later (and move the link
    // to it), as a cable pulled out and plugged back in; below 0 the hang-up ends the program.
    void setReplugAfter(double micros) { mReplugAfterMicros = micros; }
    // A board (or a wrong device) that sends random bytes without pause, as fast as the line
    // takes them, besides its answers. The flood is noted once in the log, not byte by byte.
    void setFlood(bool on) { mFlood = on; }

    // Serves until SIGINT, SIGTERM or SIGHUP, or until the board hangs up for good. Returns the
    // exit code.
    int run();

    static void installSignalHandlers();

private:
    qint64 nowMicros() const;
    void logByte(qint64 micros, bool fromHost, quint8 byte);
    void logNote(const QByteArray &text);
    bool writeDue(qint64 now);
    void receive(qint64 now);
    bool waitForClientToRead();
    // Waits, stop signals aside, then opens a new line; false when stopped or failed.
    bool replug();
    // Writes random bytes until the line is full; false when it is.
    bool flood();

    BoardLine mLine;
    int mMaster = -1;
    // Kept open so the line survives clients coming and going.
    int mSlave = -1;
    int mLog = -1;
    qint64 mStartNanos = 0;
    QString mDevicePath;
    QString mLinkPath;
    std::deque<LineByte> mOutgoing;
    bool mHangUpPending = false;
    qint64 mHangUpDeadline = -1;
    qint64 mLastWriteMicros = 0;
    double mReplugAfterMicros = -1.0;
    bool mFlood = false;
    quint64 mFloodState = 0x9E3779B97F4A7C15ull;
    // The byte at the front of the queue is in the log already (its write was put off).
    bool mFrontLogged = false;
};

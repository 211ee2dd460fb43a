#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

// How the line has done since it was last counted from (a run's start): what the link knows of
// its exchanges. The link fills it; the scope and the recorder show it.
struct LineHealth
{
    // An answer to the one byte in flight is late when it comes more than this after the byte was
    // sent, on top of the time the two bytes take on the wire (20 bits, 2.1 ms at 9600 baud): a
    // USB adapter's latency timer (16 ms by default), a radio link or a busy board add that much,
    // a busy computer seldom does.
    static constexpr double cLateMarginMicros = 8000.0;
    static double LateAnswerMicros(qint32 baudRate);

    // Commands started, completed, and given up as lost (no answer in time, or stalled inside a
    // command); a stop may cut one short without either.
    qint64 mExchanges = 0;
    qint64 mCompleted = 0;
    qint64 mLost = 0;
    // Answers to one byte in flight, whose time says how the line answers, and the late ones.
    qint64 mTimedAnswers = 0;
    qint64 mLateAnswers = 0;
    // What late meant for them.
    double mLateBoundMicros = LateAnswerMicros(9600);
    // The longest an answer took that came at all, µs: one counted missing that came later
    // counts from the newest byte it may have answered.
    double mSlowestAnswerMicros = 0.0;
    // Time with the port open, and the longest time in it without a completed exchange (the
    // interval between cycles counts; the time the port was away does not), µs.
    double mOpenMicros = 0.0;
    double mLongestGapMicros = 0.0;

    // Share of the finished exchanges that were lost, 0..1.
    double LostShare() const;
    // Completed exchanges per second of open port.
    double ExchangesPerSecond() const;
    // The figures as the person reads them, label and value, each count named with what it counts:
    // completed exchanges (a command with all its answers) per second, the share of lost
    // exchanges, the late answers among the answer bytes timed, the slowest answer, the longest gap.
    QList<QPair<QString, QString>> Figures() const;
};

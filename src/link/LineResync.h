#pragma once

#include "AnswerTimeout.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// Brings the board back in step after an exchange ended early, or only waits for the answers
// still owed, while a command waits to go out. The bytes of the sequence go out one at a time,
// each after the answer to the last or after the pace without it; then the line must stay quiet
// for a time chosen by what the board may hold and what is still owed, and the command waiting
// is handed back. A line that does not fall quiet is given up. It sends nothing of its own and
// reads no clock: the link tells it the time and lends it the line (Line).
class LineResync
{
public:
    // When a pause in the resync may have made the board forget what it held, the line must then
    // be quiet this long, far longer than a board takes to forget a half-done command after a
    // pause, so that it holds nothing when the next command comes.
    static constexpr double cResyncQuietMicros = 100000.0;
    // Answers still missing after the resync on a board not known to echo: the line must be quiet
    // this long before they count as lost, or a held-up answer would come in the middle of the
    // next command. Learnt: cLongQuietFactor times the time after which an answer counts as
    // lost, at least cLongQuietFloorMicros; at most, and until the line has answered, and on a
    // line that has answered nothing since the resync began (held up, not lossy),
    // cResyncLostMicros, longer than a radio link's stall.
    static constexpr double cResyncLostMicros = 2.0 * AnswerTimeout::cCeilingMicros;
    static constexpr double cLongQuietFactor = 4.0;
    static constexpr double cLongQuietFloorMicros = 200000.0;
    // Pacing while the line's pace is not known yet: long enough for a slow line's answer to
    // come and teach the pace.
    static constexpr double cResyncFirstPaceMicros = 250000.0;
    // A line that does not fall quiet in this time is given up: the board may hold anything.
    static constexpr double cResyncGiveUpMicros = 5000000.0;

    // The command that waits for the resync to end.
    struct Command
    {
        QByteArray mCommand;
        QByteArray mData;
        qint32 mAddress = 0;
    };

    // What the resync needs of the link it works for.
    class Line
    {
    public:
        virtual ~Line() = default;
        // Bytes sent whose answers have not come, and answers counted missing that may still come.
        virtual qint64 Unanswered() const = 0;
        virtual qint64 LateOwed() const = 0;
        // Clock readings (µs) of the last byte in and the last byte out.
        virtual double LastInputMicros() const = 0;
        virtual double LastOutputMicros() const = 0;
        // What the line has taught: whether it has answered at all, how long an answer may take
        // before it counts as lost, how late one inside a command may come, µs.
        virtual bool TimesLearnt() const = 0;
        virtual double LostMicros() const = 0;
        virtual double StallLimitMicros() const = 0;
        // Sends one byte of the sequence; it is owed an answer.
        virtual void WriteResyncByte(const QByteArray &byte) = 0;
        // ResyncCheck is to be called again at this clock reading, or when an answer comes.
        virtual void AimCheck(double dueMicros) = 0;
        // The line fell quiet. longQuiet: answers still missing count as lost.
        virtual void ResyncEnded(bool longQuiet, std::optional<Command> next) = 0;
        // The line did not fall quiet within cResyncGiveUpMicros; the command waiting is dropped.
        virtual void ResyncGaveUp() = 0;
    };

    // settleMicros: a line quiet this long after its last answer has shown any stray bytes.
    LineResync(Line &line, double settleMicros);

    // The board may hold part of a read: these bytes bring it back, then the line must fall quiet.
    void StartSending(double now, const QByteArray &bytes);
    // The board holds nothing of a command: only the answers owed are waited for.
    void StartDraining(double now);
    // Looks at the clock reading now: sends the next byte, ends, gives up, or aims the next look.
    void ResyncCheck(double now);
    // An answer to a byte of the sequence came: the next byte need not wait for the pace.
    void Answered() { mResyncAnswered = true; }
    // Ends without a word, the command waiting dropped: the line is closing or gone.
    void Stop();

    bool Running() const { return mResync != Resync::None; }
    // Bytes of the sequence are still going out (their answers pace them and teach the line's pace).
    bool Sending() const { return mResync == Resync::Sending; }

    // The command to hand back at the end, in place of any that waited. showsLateAnswers: its
    // echoes will tell late answers apart, so missing ones need not wait for the long quiet.
    void Wait(const Command &command, bool showsLateAnswers);
    // A command asked for meanwhile refused or replaced it: the one waiting is forgotten.
    void ForgetWaiting();

    // The next byte goes out after the answer to the last, or this long without it: a lost
    // answer does not hold the sequence up, a slow line is not run over.
    double ResyncPaceMicros() const;

private:
    // The quiet the resync ends with; after it, answers still missing count as lost
    // (mCountsLost), or as late ones that the next echo tells apart.
    struct EndQuiet
    {
        double mMicros = 0.0;
        bool mCountsLost = false;
    };
    // The quiet the resync ends with, by what the board may hold and what is still owed.
    EndQuiet ResyncEndQuiet() const;
    // The quiet after which answers still missing on a board not known to echo count as lost.
    double LongQuietMicros() const;

    Line &mLine;
    double mSettleMicros;
    enum class Resync { None, Sending, Draining };
    Resync mResync = Resync::None;
    // The sequence, the index of the byte last sent, and whether its answer came.
    QByteArray mResyncBytes;
    int mResyncIndex = 0;
    bool mResyncAnswered = false;
    double mResyncStarted = 0.0;
    // The longest time between two bytes of the sequence.
    double mResyncLongestGap = 0.0;
    std::optional<Command> mAfterResync;
    bool mAfterResyncShowsLate = false;
};

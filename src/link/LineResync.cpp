#include "LineResync.h"

#include <algorithm>
#include <utility>

LineResync::LineResync(Line &line, double settleMicros) : mLine(line), mSettleMicros(settleMicros)
{
}

void LineResync::StartSending(double now, const QByteArray &bytes)
{
    mResyncStarted = now;
    mResyncLongestGap = 0.0;
    mResyncBytes = bytes;
    mResync = Resync::Sending;
    mResyncIndex = 0;
    mResyncAnswered = false;
    mLine.WriteResyncByte(mResyncBytes.left(1));
    mLine.AimCheck(mLine.LastOutputMicros() + ResyncPaceMicros());
}

void LineResync::StartDraining(double now)
{
    mResyncStarted = now;
    mResyncLongestGap = 0.0;
    mResync = Resync::Draining;
    ResyncCheck(now);
}

void LineResync::Stop()
{
    if (mResync != Resync::None) {
        mResync = Resync::None;
        mAfterResync.reset();
    }
}

void LineResync::Wait(const Command &command, bool showsLateAnswers)
{
    mAfterResync = command;
    mAfterResyncShowsLate = showsLateAnswers;
}

void LineResync::ForgetWaiting()
{
    if (mResync != Resync::None)
        mAfterResync.reset();
}

double LineResync::ResyncPaceMicros() const
{
    // Inside the stall limit, so that a board does not forget part-way for want of a byte; a
    // margin for the timer, which fires late rather than early.
    const double stall = mLine.StallLimitMicros();
    return mLine.TimesLearnt() ? 0.9 * stall : std::max(stall, cResyncFirstPaceMicros);
}

double LineResync::LongQuietMicros() const
{
    if (!mLine.TimesLearnt())
        return cResyncLostMicros;
    return std::clamp(cLongQuietFactor * mLine.LostMicros(), cLongQuietFloorMicros, cResyncLostMicros);
}

LineResync::EndQuiet LineResync::ResyncEndQuiet() const
{
    // A pause in the resync that would stall a command, long enough for a board to forget: what it
    // held part-way is dropped in a quiet longer than it takes to forget.
    const double forget = mResyncLongestGap > mLine.StallLimitMicros() ? cResyncQuietMicros : 0.0;
    const qint64 unanswered = mLine.Unanswered();
    const bool owed = unanswered > 0 || mLine.LateOwed() > 0;
    const bool shown = mAfterResync && mAfterResyncShowsLate;
    // A line that has answered nothing at all since the resync began is held up, not lossy: more
    // bytes would only queue behind its answers, so it gets the long quiet (each answer that
    // comes starts it anew).
    const bool heldUp = unanswered > 0 && mLine.LastInputMicros() < mResyncStarted;
    if (owed && heldUp)
        return {std::max(forget, cResyncLostMicros), true};
    if (owed && !shown)
        return {std::max(forget, LongQuietMicros()), true};
    // Answers missing get the line's own time to come; every byte answered, a moment shows a
    // board that sends more than its answers.
    return {std::max(forget, unanswered > 0 ? mLine.LostMicros() : mSettleMicros), false};
}

void LineResync::ResyncCheck(double now)
{
    if (mResync == Resync::Sending) {
        const double lastOut = mLine.LastOutputMicros();
        if (!mResyncAnswered && now - lastOut < ResyncPaceMicros()) {
            mLine.AimCheck(lastOut + ResyncPaceMicros());
            return;
        }
        if (++mResyncIndex < mResyncBytes.size()) {
            mResyncAnswered = false;
            mResyncLongestGap = std::max(mResyncLongestGap, now - lastOut);
            mLine.WriteResyncByte(mResyncBytes.mid(mResyncIndex, 1));
            mLine.AimCheck(mLine.LastOutputMicros() + ResyncPaceMicros());
            return;
        }
        mResync = Resync::Draining;
    }
    const double quietSince = std::max(mLine.LastInputMicros(), mLine.LastOutputMicros());
    const EndQuiet end = ResyncEndQuiet();
    if (now - quietSince >= end.mMicros) {
        mResync = Resync::None;
        mLine.ResyncEnded(end.mCountsLost, std::exchange(mAfterResync, std::nullopt));
        return;
    }
    if (now - mResyncStarted >= cResyncGiveUpMicros) {
        mResync = Resync::None;
        mAfterResync.reset();
        mLine.ResyncGaveUp();
        return;
    }
    mLine.AimCheck(std::min(mResyncStarted + cResyncGiveUpMicros, quietSince + end.mMicros));
}

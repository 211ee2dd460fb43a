#pragma once

#include <array>

// How long this line takes to answer, learnt as a retransmission timer learns from round trips: a
// smoothed answer time and the smoothed spread around it, from answers that each answered the one
// byte in flight. An answer that has not come within the smoothed time and four spreads counts as
// lost, unless the line has lately answered later than that (the slowest of its last cRecent
// answers, with a quarter more: a line that is late now and then, as a radio link, is waited
// for rather than resynchronised); the bound never falls below cFloorMicros (a busy computer's
// hiccup is no loss) nor rises above cCeilingMicros, where it starts until the line has answered.
class AnswerTimeout
{
public:
    static constexpr double cFloorMicros = 50000.0;
    static constexpr double cCeilingMicros = 1000000.0;
    static constexpr int cRecent = 64;

    void Add(double micros);
    // An answer that came after its exchange was given up, as late as this: it teaches how late
    // the line can be, not its usual time.
    void AddLate(double micros);
    bool Learnt() const { return mLearnt; }
    double Smoothed() const { return mSmoothed; }
    double Spread() const { return mSpread; }
    // How long an answer may take before it counts as lost, µs.
    double LostMicros() const;

private:
    std::array<double, cRecent> mRecent{};
    int mRecentCount = 0;
    int mRecentNext = 0;
    bool mLearnt = false;
    double mSmoothed = 0.0;
    double mSpread = 0.0;
};

#pragma once

// How long this line takes to answer, learnt as a retransmission timer learns from round trips: a
// smoothed answer time and the smoothed spread around it, from answers that each answered the one
// byte in flight. An answer that has not come within the smoothed time and four spreads counts as
// lost; the bound never falls below cFloorMicros (a busy computer's hiccup is no loss) nor rises
// above cCeilingMicros, where it starts until the line has answered.
class AnswerTimeout
{
public:
    static constexpr double cFloorMicros = 50000.0;
    static constexpr double cCeilingMicros = 1000000.0;

    void Add(double micros);
    bool Learnt() const { return mLearnt; }
    double Smoothed() const { return mSmoothed; }
    double Spread() const { return mSpread; }
    // How long an answer may take before it counts as lost, µs.
    double LostMicros() const;

private:
    bool mLearnt = false;
    double mSmoothed = 0.0;
    double mSpread = 0.0;
};

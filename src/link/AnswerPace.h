#pragma once

#include <array>

// The line's usual answer time, from the last answers that each answered the one byte in
// flight: the median, so that a few stalled answers do not move it.
class AnswerPace
{
public:
    static constexpr int cKept = 16;
    // Fewer answers than this say nothing yet.
    static constexpr int cEnough = 8;

    void Add(double micros);
    // The usual answer time, µs; 0 until cEnough answers have come.
    double Usual() const;

private:
    std::array<double, cKept> mTimes{};
    int mCount = 0;
    int mNext = 0;
};

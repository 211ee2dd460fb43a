#pragma once

#include <QtGlobal>

// Everything that shapes how the simulated board behaves on its line. The defaults are a healthy
// board at real 9600-baud timing.
struct BoardOptions
{
    // No wire time and no latency: answers are due as soon as the byte is read.
    bool mFast = false;
    // Only used for the wire time of a byte (10 bits: start, 8 data, stop).
    qint32 mBaudRate = 9600;
    // Time the board takes between the end of a received byte and the start of its answer.
    double mLatencyMicros = 500.0;
    // An exchange left unfinished for longer than this is forgotten; 0 never forgets.
    double mIdleResetMicros = 50000.0;
    // Seeds the noise waveforms and every random fault.
    quint64 mSeed = 1;
    // Size of the program stored in external ROM from address 0000, header included.
    int mProgramSize = 512;
    // A BlueSMiRF modem in front of the board ("$$$" enters its command mode).
    bool mModem = false;

    // Faults. Exchanges and the bytes inside an exchange are counted from 1.
    // The board never answers the k-th byte of any exchange (0: off).
    int mNeverAnswerByte = 0;
    // Each answer is lost with this probability.
    double mDropProbability = 0.0;
    // Each answer byte is replaced by a random byte with this probability.
    double mJunkProbability = 0.0;
    // Every answer is followed by this many random bytes.
    int mExtraBytes = 0;
    // The board takes this much longer before an answer (a busy board).
    double mLateMicros = 0.0;
    // The share of answers that come late (1: every one).
    double mLateProbability = 1.0;
    // An answer is held up this long on its way (a stalled radio link): the board answered on
    // time and counts its pause from then, and answers after it cannot overtake it.
    double mStallMicros = 0.0;
    // The share of answers held up (1: every one).
    double mStallProbability = 1.0;
    // Every answer reaches the host this much later (a radio link's fixed delay): the board
    // answered on time and counts its pause from then.
    double mRadioMicros = 0.0;
    // The line is closed once this exchange has ended (0: never).
    int mHangUpAfter = 0;
    // The line is closed at the end of the first exchange this long after it was opened (and,
    // plugged back in, opened again): a cable knocked out again and again (0: never).
    double mHangUpEveryMicros = 0.0;
    // Exchanges after this one get no answer at all (-1: never).
    int mStopAfter = -1;

    // 10 bits per byte at the baud rate, or nothing in fast mode.
    double wireMicros() const { return mFast ? 0.0 : 10.0 * 1e6 / double(mBaudRate); }
    double latencyMicros() const { return mFast ? 0.0 : mLatencyMicros; }
};

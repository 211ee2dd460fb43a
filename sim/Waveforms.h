#pragma once

#include <QtGlobal>

// The board's input signals as pure functions of the board's clock (µs since it started) and a
// seed, so that a test knowing the time of a request can tell the value the board answered.
class Waveforms
{
public:
    explicit Waveforms(quint64 seed = 1) : mSeed(seed) {}

    // A/D input n (0..7); 0 for other n.
    quint8 analog(int n, qint64 micros) const;
    // Byte input n (0..7); 0 for other n.
    quint8 byteInput(int n, qint64 micros) const;
    // One-bit input n (0..63): 0 or 1; 0 for other n.
    quint8 bitInput(int n, qint64 micros) const;
    // The gyro pulse the board keeps at SRAM 0530.
    quint8 gyro(qint64 micros) const;
    // A value 0..255 that changes every millisecond, fixed by the seed, the stream and the time.
    quint8 noise(quint64 stream, qint64 micros) const;

    quint64 seed() const { return mSeed; }

private:
    quint64 mSeed = 1;
};

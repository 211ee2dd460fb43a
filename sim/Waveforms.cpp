#include "Waveforms.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

quint64 splitMix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Times are taken modulo their period in integers first, so that the double maths stays exact
// enough for the answer to be the same on every machine.
double phase(qint64 micros, qint64 periodMicros)
{
    const qint64 m = ((micros % periodMicros) + periodMicros) % periodMicros;
    return double(m) / double(periodMicros);
}

quint8 clampByte(double v)
{
    return quint8(std::clamp(std::lround(v), 0L, 255L));
}

double sine(qint64 micros, qint64 periodMicros)
{
    return std::sin(2.0 * std::numbers::pi * phase(micros, periodMicros));
}

}

quint8 Waveforms::noise(quint64 stream, qint64 micros) const
{
    const quint64 slot = quint64(micros < 0 ? 0 : micros / 1000);
    return quint8(splitMix(splitMix(mSeed ^ (stream << 48)) ^ slot) & 0xFF);
}

quint8 Waveforms::analog(int n, qint64 micros) const
{
    switch (n) {
    case 0: // slow sine over the full range, 5 s
        return clampByte(127.5 + 127.5 * sine(micros, 5'000'000));
    case 1: // rising ramp 0..255, one step every 10 ms
        return quint8((micros / 10'000) % 256);
    case 2: // noise
        return noise(2, micros);
    case 3: // square wave 0 / 255, 1 s
        return phase(micros, 1'000'000) < 0.5 ? 0 : 255;
    case 4: { // triangle 0..255..0, 2 s
        const double p = phase(micros, 2'000'000);
        return clampByte(255.0 * (p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p));
    }
    case 5: // constant mid-scale
        return 128;
    case 6: // a sine of 1 s, amplitude 50 around 100, with noise of ±8
        return clampByte(100.0 + 50.0 * sine(micros, 1'000'000) + double(noise(6, micros) % 17) - 8.0);
    case 7: // constant
        return 0x5A;
    default:
        return 0;
    }
}

quint8 Waveforms::byteInput(int n, qint64 micros) const
{
    if (n < 0 || n > 7)
        return 0;
    // A counter stepping every (n + 1) × 100 ms, its start shifted by n × 16.
    return quint8((micros / ((n + 1) * 100'000) + n * 16) % 256);
}

quint8 Waveforms::bitInput(int n, qint64 micros) const
{
    if (n < 0 || n > 63)
        return 0;
    // Toggles every (n + 1) × 50 ms, starting at 0.
    return quint8((micros / ((n + 1) * 50'000)) % 2);
}

quint8 Waveforms::gyro(qint64 micros) const
{
    return clampByte(128.0 + 40.0 * sine(micros, 1'500'000) + 20.0 * sine(micros, 370'000)
                     + double(noise(0x530, micros) % 9) - 4.0);
}

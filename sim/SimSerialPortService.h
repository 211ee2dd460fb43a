#pragma once

#include "BoardLine.h"
#include "SimLogEntry.h"

#include "platform/MicroClock.h"
#include "platform/SerialPortService.h"

#include <QList>
#include <QString>

// A port list with one simulated board on it, for fast tests and the demo mode. The board lives
// here, so it keeps its memory while ports are opened and closed.
class SimSerialPortService final : public SerialPortService
{
public:
    // The name the simulated port is listed under (all three names).
    static QString portName();

    explicit SimSerialPortService(const BoardOptions &options = {});

    int portCount() const override { return 1; }
    SerialPortDescription portAt(int index) const override;
    std::unique_ptr<SerialPort> createPort() override;

    BoardLine &line() { return mLine; }
    // The board's clock: µs since the service was made.
    double nowMicros() const { return mClock.nowMicros(); }
    // The bytes that crossed the line, host bytes when written, board bytes when due: the most
    // recent cLogLimit of them at least, so that a long demo run does not keep growing.
    static constexpr qsizetype cLogLimit = qsizetype(1) << 18;
    QList<SimLogEntry> log() const { return mLog; }
    QByteArray hostBytes() const;
    QByteArray boardBytes() const;
    void record(const SimLogEntry &entry)
    {
        if (mLog.size() >= 2 * cLogLimit)
            mLog.remove(0, mLog.size() - cLogLimit);
        mLog.append(entry);
    }

private:
    BoardLine mLine;
    ElapsedMicroClock mClock;
    QList<SimLogEntry> mLog;
};

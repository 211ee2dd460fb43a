#pragma once

#include "BoardOptions.h"
#include "Waveforms.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <vector>

// What the board does with one byte from the host.
struct BoardAnswer
{
    // The answer; empty when the board stays silent.
    QByteArray mBytes;
    // The exchange the byte belongs to and its place in it, both counted from 1.
    int mExchange = 0;
    int mByteInExchange = 0;
    // The byte ended its exchange (completed or refused); the board now expects a command.
    bool mExchangeEnded = false;
    // An unfinished exchange was forgotten after an idle gap before this byte.
    bool mIdleReset = false;
    // The bytes of the command this byte ended (completed or refused), and of the half-done one
    // the idle gap made the board forget.
    QByteArray mEnded;
    QByteArray mForgotten;
};

// The board's side of the serial protocol, fed one byte at a time with the board's clock in µs.
// It holds the memories, the inputs and the servos; timing and faults live above it.
class BoardModel
{
public:
    static constexpr int cMemorySize = 0x10000;
    static constexpr int cServoCount = 24;
    static constexpr int cProgramHeaderSize = 16;
    // The information bytes i1..i6 of the information exchange.
    static QByteArray informationBytes();

    explicit BoardModel(const BoardOptions &options = {});

    BoardAnswer receive(quint8 byte, qint64 micros);
    // The board was busy on the line until this time (its answer leaving): the idle gap runs
    // from the later of this and the last byte received.
    void noteBusyUntil(qint64 micros) { mLastMicros = std::max(mLastMicros, micros); }

    // True while no exchange is under way.
    bool isIdle() const { return mKind == Kind::Idle; }
    // What a command does to the board, by its bytes: "read", "servo", "setting", "write",
    // "run-control", "transmission", "information" or "unknown". Only a read leaves the board as
    // it was.
    static QByteArray commandKind(const QByteArray &bytes);
    // Exchanges opened so far.
    int exchangeCount() const { return mExchange; }

    quint8 sram(int address) const { return mSram[address & 0xFFFF]; }
    void setSram(int address, quint8 value) { mSram[address & 0xFFFF] = value; }
    quint8 internalRom(int address) const { return mInternalRom[address & 0xFFFF]; }
    quint8 externalRom(int address) const { return mExternalRom[address & 0xFFFF]; }
    // The stored program as a read-out brings it: the external ROM's first programSize bytes.
    static QByteArray program(int programSize);
    // 16-bit sum of the stored program, kept at SRAM 04F2 (low) and 04F3 (high).
    quint16 programChecksum() const;

    // Servo state at a time; channels 0..23.
    quint8 servoTarget(int channel) const;
    quint8 servoPosition(int channel, qint64 micros) const;
    bool servoOn(int channel) const;
    bool isMoving(qint64 micros) const;
    quint8 speed() const { return mSpeed; }
    bool ptp() const { return mPtp; }

    const Waveforms &waveforms() const { return mWaves; }

private:
    enum class Kind { Idle, OneByte, Status, MemoryRead, SramWrite, RomWrite, Information };

    struct Servo
    {
        quint8 mTarget = 128;
        quint8 mStart = 128;
        qint64 mStartMicros = 0;
        bool mOn = false;
    };

    void open(quint8 byte);
    void end();
    quint8 statusValue(qint64 micros);
    quint8 groupValue(int index, qint64 micros) const;
    quint8 memoryRead(quint8 command, int address, qint64 micros);
    void refreshSramMirrors(qint64 micros);
    void rebaseServos(qint64 micros);
    int address() const { return quint8(mBytes[1]) | (quint8(mBytes[2]) << 8); }

    BoardOptions mOptions;
    Waveforms mWaves;
    std::vector<quint8> mSram = std::vector<quint8>(cMemorySize, 0);
    std::vector<quint8> mInternalRom = std::vector<quint8>(cMemorySize, 0);
    std::vector<quint8> mExternalRom = std::vector<quint8>(cMemorySize, 0xFF);
    std::array<Servo, cServoCount> mServos{};
    quint8 mSpeed = 16;
    bool mPtp = false;

    Kind mKind = Kind::Idle;
    int mLength = 0;
    QByteArray mBytes;
    int mExchange = 0;
    qint64 mLastMicros = 0;
    // The information exchange goes on with two SRAM reads and an F2: reads still due, 0 while
    // the closing F2 is due, -1 outside that tail.
    int mInfoTail = -1;
    bool mTailRead = false;
};

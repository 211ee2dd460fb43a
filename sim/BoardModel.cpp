/*
 * Plays the board's side of the serial protocol one byte at a time. The first byte of an exchange
 * fixes its kind and length in open(); later bytes collect in mBytes and are mostly echoed until
 * the one that carries out the command or fetches a value. end() then returns the model to idle.
 * Servo movement is not stepped: a position is worked out on demand from start, target, speed and
 * the time passed in, so anything that changes one of these must first fix the position reached.
 */
#include "BoardModel.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr quint8 cInternalRomRead = 0xB3;
constexpr quint8 cInternalRomWrite = 0xB4;
constexpr quint8 cExternalRomRead = 0xF2;
constexpr quint8 cExternalRomWrite = 0xF4;
constexpr quint8 cSramRead = 0xF7;
constexpr quint8 cSramWrite = 0xF8;
constexpr quint8 cInformation = 0xF0;
constexpr int cServoFrameMicros = 20'000;

// Each of these four is the base of a table with one byte a channel: the target of channel 5 is at
// 0x0305.
constexpr int cTargetMirror = 0x0300;
constexpr int cPositionMirror = 0x0320;
constexpr int cSpeedMirror = 0x03C0;
constexpr int cApplyMirror = 0x0574;
constexpr int cSpeedValue = 0x04D4;
constexpr int cGyro = 0x0530;
constexpr int cChecksum = 0x04F2;

}

QByteArray BoardModel::informationBytes()
{
    return QByteArray::fromHex("433024010263");
}

BoardModel::BoardModel(const BoardOptions &options)
    : mOptions(options)
    , mWaves(options.mSeed)
{
    // The content follows from the address, so a read from the wrong place shows: 0x0123 holds
    // 0x23 ^ 0x01 = 0x22.
    for (int a = 0; a < cMemorySize; ++a)
        mInternalRom[a] = quint8((a & 0xFF) ^ (a >> 8));

    const int size = std::clamp(options.mProgramSize, cProgramHeaderSize, cMemorySize - 1);
    const QByteArray name("MARNOOK-SIMPRG");
    // The name has to be at least this long, two bytes short of the header, whose last two bytes
    // hold the size.
    for (int a = 0; a < cProgramHeaderSize - 2; ++a)
        mExternalRom[a] = quint8(name[a]);
    // The size is stored low byte first: 40 gives 28 00.
    mExternalRom[0x0E] = quint8(size & 0xFF);
    mExternalRom[0x0F] = quint8(size >> 8);
    for (int a = cProgramHeaderSize; a < size; ++a)
        mExternalRom[a] = quint8((a * 31 + 7) & 0xFF);

    for (int i = 0; i < 16; ++i)
        mSram[0x0140 + i] = quint8(0xA0 + i);
    // The sum needs the finished ROM, header included, so this has to follow the fill above.
    const quint16 sum = programChecksum();
    mSram[cChecksum] = quint8(sum & 0xFF);
    mSram[cChecksum + 1] = quint8(sum >> 8);
    mSram[cSpeedValue] = mSpeed;
}

QByteArray BoardModel::program(int programSize)
{
    BoardOptions options;
    options.mProgramSize = programSize;
    const BoardModel board(options);
    QByteArray bytes;
    for (int a = 0; a < programSize; ++a)
        bytes += char(board.externalRom(a));
    return bytes;
}

quint16 BoardModel::programChecksum() const
{
    // The size comes from the ROM's own header and not from the options, so a ROM write to 0x0E or
    // 0x0F changes how many bytes are summed. The sum wraps at 65536.
    const int size = mExternalRom[0x0E] | (mExternalRom[0x0F] << 8);
    quint16 sum = 0;
    for (int a = 0; a < size; ++a)
        sum = quint16(sum + mExternalRom[a]);
    return sum;
}

BoardAnswer BoardModel::receive(quint8 byte, qint64 micros)
{
    // Firmware forgets a half-done exchange after a pause, so a broken one cannot swallow the
    // next command.
    bool idleReset = false;
    QByteArray forgotten;
    // Only a half-done exchange is dropped; a pause between exchanges changes nothing here.
    if (mKind != Kind::Idle && mOptions.mIdleResetMicros > 0
        && double(micros - mLastMicros) > mOptions.mIdleResetMicros) {
        forgotten = mBytes;
        end();
        mInfoTail = -1;
        idleReset = true;
    }
    mLastMicros = micros;

    if (mKind == Kind::Idle)
        open(byte);
    else
        mBytes.append(char(byte));

    BoardAnswer answer;
    answer.mIdleReset = idleReset;
    answer.mForgotten = forgotten;
    answer.mExchange = mExchange;
    // The opening byte is already in mBytes, so positions count from 1 and the byte that reaches
    // mLength is the last.
    const int pos = int(mBytes.size());
    answer.mByteInExchange = pos;
    const bool last = pos == mLength;
    // A byte is echoed unless its case below puts something else here.
    quint8 out = byte;

    switch (mKind) {
    case Kind::Idle:
    case Kind::OneByte:
        break;
    case Kind::Status:
        // Every byte after the opening one fetches a value: positions 2 to 7 give indexes 0 to 5.
        if (quint8(mBytes[0]) >= 0xD3 && quint8(mBytes[0]) <= 0xDB && pos >= 2)
            out = groupValue(pos - 2, micros);
        else if (last)
            out = statusValue(micros);
        break;
    case Kind::MemoryRead:
        if (last)
            out = memoryRead(quint8(mBytes[0]), address(), micros);
        break;
    case Kind::SramWrite:
        if (last)
            mSram[address()] = byte;
        break;
    case Kind::RomWrite:
        // Cutting the length to the present position makes the common check at the end close the
        // exchange, with the selector echoed.
        if (pos == 2 && byte != (quint8(mBytes[0]) == cInternalRomWrite ? 0x4B : 0x0B)) {
            // A wrong selector is not a ROM write: acknowledged, nothing written.
            mLength = pos;
        } else if (last) {
            // F4 0B 10 00 5B 5B writes 5B to external address 0x0010. With 5C as the last byte
            // nothing is written and the old content is the answer.
            auto &rom = quint8(mBytes[0]) == cInternalRomWrite ? mInternalRom : mExternalRom;
            const int a = quint8(mBytes[2]) | (quint8(mBytes[3]) << 8);
            // The datum comes twice as a check; a mismatch writes nothing and the answer shows
            // what the ROM still holds.
            if (mBytes[4] == mBytes[5])
                rom[a] = byte;
            out = rom[a];
        }
        break;
    case Kind::Information: {
        const QByteArray info = informationBytes();
        // The host sends back each information byte to get the next. The second byte of the
        // exchange is not checked and fetches 43, the third must be 43 and fetches 30, and so on
        // up to the seventh, which fetches the sixth and last.
        if (pos >= 3 && byte != quint8(info[pos - 3])) {
            // A wrong acknowledgement breaks the exchange off without an answer.
            answer.mEnded = mBytes;
            end();
            mInfoTail = -1;
            answer.mExchangeEnded = true;
            return answer;
        }
        if (pos >= 2)
            out = quint8(info[pos - 2]);
        break;
    }
    }

    answer.mBytes = QByteArray(1, char(out));
    // A finished information exchange leaves a tail of two SRAM reads, each of which counts it
    // down. mEnded has to be taken before end() clears mBytes.
    if (int(mBytes.size()) >= mLength) {
        if (mKind == Kind::Information)
            mInfoTail = 2;
        else if (mTailRead)
            --mInfoTail;
        answer.mEnded = mBytes;
        end();
        answer.mExchangeEnded = true;
    }
    return answer;
}

// Tells what a command does, going by its first byte alone, while open() tells how its exchange
// runs. A new command needs an entry in both.
QByteArray BoardModel::commandKind(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return "none";
    const quint8 first = quint8(bytes[0]);
    switch (first) {
    case cSramRead: case cInternalRomRead: case cExternalRomRead:
    case 0xE0: case 0xE1: case 0xE2: case 0xB0:
        return "read";
    case cInformation:
        return "information";
    case cSramWrite: case cInternalRomWrite: case cExternalRomWrite:
        return "write";
    case 0xF3: case 0xFA: case 0xFB: case 0xFC:
        return "run-control";
    case 0xEC:
        return "transmission";
    case 0xE6: case 0xE7: case 0xE8:
        return "servo";
    case 0xB1: case 0xB2: case 0xE9:
        return "setting";
    default:
        break;
    }
    if (first >= 0xD3 && first <= 0xDB)
        return "read";
    // A channel number opens a servo command: on a board that takes its next byte for a
    // position, a limb moves.
    if (first < cServoCount)
        return "servo";
    return "unknown";
}

void BoardModel::open(quint8 byte)
{
    // Counts every exchange opened, including those later forgotten or broken off.
    ++mExchange;
    mBytes = QByteArray(1, char(byte));
    mTailRead = false;
    // Once both tail reads are done, a lone F2 ends the sequence. Taken as an ordinary read it
    // would wait for three more bytes and swallow the next command.
    if (mInfoTail == 0 && byte == cExternalRomRead) {
        mInfoTail = -1;
        mKind = Kind::OneByte;
        mLength = 1;
        return;
    }
    // Any other command in between cancels the tail.
    if (mInfoTail > 0 && byte == cSramRead)
        mTailRead = true;
    else
        mInfoTail = -1;

    switch (byte) {
    case 0xF3: case 0xFA: case 0xFB: case 0xFC: case 0xEC:
        mKind = Kind::OneByte;
        mLength = 1;
        return;
    case cInformation:
        mKind = Kind::Information;
        mLength = 7;
        return;
    case cSramRead: case cInternalRomRead: case cExternalRomRead:
        mKind = Kind::MemoryRead;
        mLength = 4;
        return;
    case cSramWrite:
        mKind = Kind::SramWrite;
        mLength = 4;
        return;
    case cInternalRomWrite: case cExternalRomWrite:
        mKind = Kind::RomWrite;
        mLength = 6;
        return;
    case 0xE0: case 0xE1: case 0xE2: case 0xE6:
        mKind = Kind::Status;
        mLength = 3;
        return;
    case 0xB0: case 0xB1: case 0xB2: case 0xE7: case 0xE8: case 0xE9:
        mKind = Kind::Status;
        mLength = 2;
        return;
    default:
        break;
    }
    if (byte < cServoCount) {
        mKind = Kind::Status;
        mLength = 2;
    } else if (byte >= 0xD3 && byte <= 0xDB) {
        mKind = Kind::Status;
        mLength = 7;
    } else {
        // Unknown commands are echoed and end there.
        mKind = Kind::OneByte;
        mLength = 1;
    }
}

// mInfoTail is left alone because it has to outlast the single exchange.
void BoardModel::end()
{
    mKind = Kind::Idle;
    mLength = 0;
    mBytes.clear();
    mTailRead = false;
}

quint8 BoardModel::statusValue(qint64 micros)
{
    const quint8 first = quint8(mBytes[0]);
    const quint8 second = quint8(mBytes[1]);
    switch (first) {
    case 0xE2:
        return mWaves.analog(second, micros);
    case 0xE1:
        // Input numbers start at 1 in the command and at 0 in mWaves.
        return mWaves.byteInput(int(second) - 1, micros);
    case 0xE0:
        return mWaves.bitInput(int(second) - 1, micros);
    case 0xB0:
        return isMoving(micros) ? 1 : 0;
    case 0xB1:
        mPtp = second != 0;
        return second;
    case 0xB2:
        // Must come before the new speed is set, or the frames already passed would be counted
        // again at that speed. From 100 towards 200 at speed 2, ten frames reach 120; at speed 5
        // without this step the servo would jump to 150.
        rebaseServos(micros);
        mSpeed = second;
        return second;
    case 0xE6:
        if (second < cServoCount) {
            Servo &s = mServos[second];
            // The position is taken while the old target and start time still stand, so a servo
            // redirected on its way goes on from where it is. A channel out of range moves nothing
            // but is still answered.
            s.mStart = servoPosition(second, micros);
            s.mStartMicros = micros;
            s.mTarget = quint8(mBytes[2]);
        }
        return quint8(mBytes[2]);
    case 0xE7:
    case 0xE8:
        if (second < cServoCount)
            mServos[second].mOn = first == 0xE7;
        return second;
    case 0xE9:
        mSram[cSpeedValue] = second;
        return second;
    default:
        if (first < cServoCount)
            return servoPosition(first, micros);
        return second;
    }
}

// Group g (D3 + g) covers channels 3(g-1) .. 3(g-1)+2; each channel answers its target, then
// its present position. Group 0 has no channels and answers zeros.
quint8 BoardModel::groupValue(int index, qint64 micros) const
{
    const int group = quint8(mBytes[0]) - 0xD3;
    if (group < 1)
        return 0;
    // For D5 and index 3 the group is 2, the channel 3 * 1 + 1 = 4, and the odd index asks for its
    // position.
    const int channel = 3 * (group - 1) + index / 2;
    return index % 2 == 0 ? servoTarget(channel) : servoPosition(channel, micros);
}

quint8 BoardModel::memoryRead(quint8 command, int address, qint64 micros)
{
    if (command == cInternalRomRead)
        return mInternalRom[address];
    if (command == cExternalRomRead)
        return mExternalRom[address];
    // The mirrors are rebuilt before each SRAM read, so a value the host wrote to a mirrored
    // address does not survive until it is read.
    refreshSramMirrors(micros);
    return mSram[address];
}

// Live values the board keeps in SRAM: servo state and the gyro pulse.
void BoardModel::refreshSramMirrors(qint64 micros)
{
    for (int c = 0; c < cServoCount; ++c) {
        const quint8 pos = servoPosition(c, micros);
        mSram[cTargetMirror + c] = mServos[c].mTarget;
        mSram[cPositionMirror + c] = pos;
        mSram[cSpeedMirror + c] = mSpeed;
        mSram[cApplyMirror + c] = mServos[c].mOn ? pos : 0;
    }
    mSram[cGyro] = mWaves.gyro(micros);
}

void BoardModel::rebaseServos(qint64 micros)
{
    for (int c = 0; c < cServoCount; ++c) {
        mServos[c].mStart = servoPosition(c, micros);
        mServos[c].mStartMicros = micros;
    }
}

quint8 BoardModel::servoTarget(int channel) const
{
    return channel >= 0 && channel < cServoCount ? mServos[channel].mTarget : 0;
}

bool BoardModel::servoOn(int channel) const
{
    return channel >= 0 && channel < cServoCount && mServos[channel].mOn;
}

// Servos move towards their target by `speed` units per 20 ms frame; speed 0 jumps at once.
quint8 BoardModel::servoPosition(int channel, qint64 micros) const
{
    if (channel < 0 || channel >= cServoCount)
        return 0;
    const Servo &s = mServos[channel];
    if (mSpeed == 0 || s.mStart == s.mTarget)
        return s.mTarget;
    // Only whole frames count. From 90 towards 120 at speed 4, 100 ms are 5 frames and give 110;
    // after 8 frames the 32 units are cut to the distance of 30, so the servo stops at 120. A time
    // before the start counts as no movement.
    const qint64 frames = std::max<qint64>(0, micros - s.mStartMicros) / cServoFrameMicros;
    const qint64 distance = std::abs(int(s.mTarget) - int(s.mStart));
    const qint64 moved = std::min(distance, frames * mSpeed);
    return quint8(s.mTarget > s.mStart ? s.mStart + moved : s.mStart - moved);
}

bool BoardModel::isMoving(qint64 micros) const
{
    // At speed 0 the position equals the target at once, so nothing is ever reported as moving.
    for (int c = 0; c < cServoCount; ++c)
        if (servoPosition(c, micros) != mServos[c].mTarget)
            return true;
    return false;
}

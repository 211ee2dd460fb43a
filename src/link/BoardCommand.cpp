#include "BoardCommand.h"

#include <utility>

namespace BoardCommand {

Shape Of(quint8 opener)
{
    switch (opener) {
    case 0xF7: case 0xB3: case 0xF2:
        return {Kind::Read, 4};
    case 0xE0: case 0xE1: case 0xE2:
        return {Kind::Read, 3};
    case 0xB0:
        return {Kind::Read, 2};
    case 0xF3: case 0xFA: case 0xFB: case 0xFC:
        return {Kind::RunControl, 1};
    case 0xF8:
        return {Kind::Write, 4};
    case 0xB4: case 0xF4:
        return {Kind::Write, 6};
    case 0xE6:
        return {Kind::Servo, 3};
    case 0xE7: case 0xE8:
        return {Kind::Servo, 2};
    case 0xB1: case 0xB2: case 0xE9:
        return {Kind::Setting, 2};
    case 0xF0:
        return {Kind::Information, 7};
    case 0xEC:
        return {Kind::Transmission, 0};
    default:
        break;
    }
    if (opener >= 0xD3 && opener <= 0xDB)
        return {Kind::Read, 7};
    // A servo channel as the opening byte: the board may take the next byte for its position.
    if (opener < 0x18)
        return {Kind::Servo, 2};
    return {};
}

QByteArray ResyncSequence()
{
    return QByteArray::fromHex("F7F7F7E2F7F7E2F7F7E2F7F7");
}

}

void BoardCommandTracker::Sent(quint8 byte)
{
    if (mCurrent.isEmpty())
        mShape = BoardCommand::Of(byte);
    mCurrent += char(byte);
    // A command of known length is over with its last byte; the next byte opens another.
    if (mShape.mLength > 0 && mCurrent.size() >= mShape.mLength)
        mLastWhole = std::exchange(mCurrent, {});
}

void BoardCommandTracker::ExchangeCompleted()
{
    // A payload that stops inside a command leaves it waiting on the board; a command whose
    // length is not known is taken to end with the exchange, as the protocol has it.
    if (!mCurrent.isEmpty() && mShape.mLength > 0)
        settle(true);
    mCurrent.clear();
}

void BoardCommandTracker::ExchangeAbandoned(bool lastAnswered)
{
    settle(lastAnswered);
    mCurrent.clear();
}

void BoardCommandTracker::settle(bool lastAnswered)
{
    // The last command went out whole. Answered, the board has finished it; unanswered, it may
    // still wait for its last byte, unless that byte was the whole command.
    if (mCurrent.isEmpty() && (lastAnswered || mShape.mLength <= 1))
        return;
    const Need need = mShape.mKind == BoardCommand::Kind::Read && mShape.mLength > 0 ? Need::Resync : Need::Reset;
    // What an earlier exchange left is not undone by this one.
    if (int(need) > int(mNeed)) {
        mNeed = need;
        mPending = mCurrent.isEmpty() ? mLastWhole : mCurrent;
    }
}

void BoardCommandTracker::Resynced()
{
    if (mNeed == Need::Resync) {
        mNeed = Need::Nothing;
        mPending.clear();
    }
}

void BoardCommandTracker::BoardReset()
{
    mNeed = Need::Nothing;
    mPending.clear();
    mCurrent.clear();
    mShape = {};
}

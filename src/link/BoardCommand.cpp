#include "BoardCommand.h"

#include <algorithm>
#include <optional>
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

namespace {

// What a board that keeps what it holds holds after bytes; nullopt when it opened anything but a
// read, or a read of unknown length.
std::optional<QByteArray> heldAfter(QByteArray held, const QByteArray &bytes)
{
    for (char c : bytes) {
        held += c;
        const Shape shape = Of(quint8(held.front()));
        if (shape.mKind != Kind::Read || shape.mLength <= 0)
            return std::nullopt;
        if (held.size() >= shape.mLength)
            held.clear();
    }
    return held;
}

bool bringsBack(const QList<QByteArray> &held, const QByteArray &bytes)
{
    return std::all_of(held.cbegin(), held.cend(), [&bytes](const QByteArray &h) {
        const std::optional<QByteArray> after = heldAfter(h, bytes);
        return after && after->isEmpty();
    });
}

}

QByteArray ResyncFor(const QList<QByteArray> &held)
{
    // Reads of four, three and two bytes: between them every held part can be completed. A few
    // thousand candidates at most, in a fixed order, so the same holding always gets the same bytes.
    static const QByteArray cOpeners = QByteArray::fromHex("F7E2B0");
    const int longest = int(ResyncSequence().size());
    for (int length = 1; length <= longest; ++length) {
        QList<int> digits(length, 0);
        for (;;) {
            QByteArray candidate;
            for (int d : std::as_const(digits))
                candidate += cOpeners.at(d);
            if (bringsBack(held, candidate))
                return candidate;
            int i = length - 1;
            while (i >= 0 && ++digits[i] == cOpeners.size())
                digits[i--] = 0;
            if (i < 0)
                break;
        }
    }
    return ResyncSequence();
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
        // Any first bytes of it, down to nothing: the board forgets after a pause, an unanswered
        // last byte may not have reached it, and a byte lost on its way leaves the rest short.
        // A whole command whose last byte was answered is done.
        const qsizetype most = mCurrent.isEmpty() ? mPending.size() - 1 : mPending.size();
        mHeld.clear();
        for (qsizetype k = 0; k <= most; ++k)
            mHeld << mPending.left(k);
    }
}

QByteArray BoardCommandTracker::ResyncBytes() const
{
    if (mResyncBegun || mHeld.isEmpty())
        return BoardCommand::ResyncSequence();
    return BoardCommand::ResyncFor(mHeld);
}

void BoardCommandTracker::Resynced()
{
    if (mNeed == Need::Resync) {
        mNeed = Need::Nothing;
        mPending.clear();
        mHeld.clear();
    }
    mResyncBegun = false;
}

void BoardCommandTracker::BoardReset()
{
    mNeed = Need::Nothing;
    mPending.clear();
    mHeld.clear();
    mResyncBegun = false;
    mCurrent.clear();
    mShape = {};
}

#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// The board's side of the wire as the link knows it: which command each opening byte starts,
// how many bytes that command takes, and what the board may still hold of it when an exchange
// ends before its last answer.
//
// The host knows every byte it has sent. When an answer does not come, the board holds either
// every byte of its current command sent so far, or all but the last (the last one never reached
// it), or nothing at all (a board that forgets a half-done command after a pause). Bytes that
// complete a read are harmless whatever their value: they are an address or a dummy. So a
// pending read can be brought back to a known state blindly; any other pending command cannot,
// since its next byte would become a position, a datum or a program byte.
namespace BoardCommand {

enum class Kind {
    Read,          // SRAM, ROM, inputs, servo positions read back: no effect on the board
    RunControl,    // break, stop, run, reset: one byte, complete once sent
    Write,         // SRAM and ROM writes
    Servo,         // servo positions, servo on and off, channel commands
    Setting,       // speed and point-to-point settings
    Information,   // the information exchange (its acknowledgements must match the board's bytes)
    Transmission,  // a program transmission or deletion: what follows is not settled
    Unknown,
};

struct Shape
{
    Kind mKind = Kind::Unknown;
    // Bytes the command takes, opening byte included; 0 when not known.
    int mLength = 0;
};

Shape Of(quint8 opener);

// Bytes that bring a board holding any part of a read, or nothing, back to holding nothing, with
// every command they open or complete a read: whichever of a read's first 0 to 6 bytes the board
// holds, the bytes that follow complete it and then parse as whole reads (the SRAM read F7 of
// four bytes and the A/D read E2 of three), ending exactly at the last byte. A board that forgets
// a half-done command at a pause in between still sees only reads.
QByteArray ResyncSequence();

// The shortest bytes, every one of them the opening byte of a read, after which a board that
// holds any one of held (each the first bytes of a read, or nothing) and keeps what it holds
// holds nothing, every command it opened on the way a read. A board that forgets what it holds
// at some pause in between only ever opens reads too, since every byte could open one; what it
// then holds at the end is forgotten in the quiet that follows.
QByteArray ResyncFor(const QList<QByteArray> &held);

}

// Follows the board's command in progress as the link sends bytes, so that an exchange that
// ends early tells what the board may hold.
class BoardCommandTracker
{
public:
    enum class Need {
        Nothing,   // the board holds nothing of a command
        Resync,    // it may hold part of a read: the resync sequence brings it back
        Reset,     // it may hold part of a command that no byte can finish harmlessly
    };

    // A byte of a command went out (not modem text).
    void Sent(quint8 byte);
    // The exchange had every answer it waited for. A command that the exchange's bytes left
    // unfinished is still pending on the board.
    void ExchangeCompleted();
    // The exchange ended before its last answer (lost, cut short by a close or a new command).
    void ExchangeAbandoned(bool lastAnswered);
    // The bytes that bring the board back from whatever it may hold: the shortest for what one
    // exchange that ended early left, the general sequence once a resync was cut short (the board
    // may then hold part of it).
    QByteArray ResyncBytes() const;
    // The resync's bytes start to go out.
    void ResyncStarted() { mResyncBegun = true; }
    // The resync sequence went out and the line fell quiet.
    void Resynced();
    // Nothing can be said of what the board holds (the line would not fall quiet).
    void StateUnknown() { mNeed = Need::Reset; }
    // The board has been reset (the person was asked to): nothing is pending.
    void BoardReset();

    Need Needed() const { return mNeed; }
    // Part of a command has gone out and the rest has not.
    bool MidCommand() const { return !mCurrent.isEmpty(); }
    // The bytes sent of the command that may be pending, for the log.
    QByteArray Pending() const { return mPending; }

private:
    void settle(bool lastAnswered);

    QByteArray mCurrent;
    QByteArray mLastWhole;
    QByteArray mPending;
    // What the board may hold of mPending: all of it, all but the last byte, or nothing.
    QList<QByteArray> mHeld;
    bool mResyncBegun = false;
    BoardCommand::Shape mShape;
    Need mNeed = Need::Nothing;
};

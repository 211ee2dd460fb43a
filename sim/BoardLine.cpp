/*
 * Turns each host byte into timed answer bytes. A byte passes through the optional modem to the
 * board model, whose answer then goes through the faults and gets a due time for each byte. Two
 * send clocks run side by side, one for when the board is done and one for when the host has the
 * bytes, because line delays must not change the board's own sense of time.
 */
#include "BoardLine.h"

#include <algorithm>
#include <cmath>

// The fault generator starts from a changed seed, so it does not repeat the sequence of a
// generator started from the plain one. The same options, bytes and times give the same faults.
BoardLine::BoardLine(const BoardOptions &options)
    : mOptions(options)
    , mModel(options)
    , mRandom(options.mSeed ^ 0x5EEDFA17ull)
{
}

LineReply BoardLine::receive(quint8 byte, double arrivalMicros)
{
    LineReply reply;
    if (mHungUp)
        return reply;

    const double wire = mOptions.wireMicros();
    // A byte cannot start before the one ahead has crossed: at 100 µs a byte, two arriving at 0
    // are done at 100 and 200.
    mReceiveDone = std::max(arrivalMicros, mReceiveDone) + wire;

    QByteArray toBoard(1, char(byte));
    QByteArray out;
    if (mOptions.mModem) {
        const BlueSmirfModem::Result m = mModem.receive(byte, mModel.isIdle());
        toBoard = m.mToBoard;
        out = m.mAnswer;
    }
    const qint64 micros = std::llround(arrivalMicros);
    for (char b : std::as_const(toBoard)) {
        const BoardAnswer answer = mModel.receive(quint8(b), micros);
        if (answer.mIdleReset)
            reply.mNotes.append("idle reset");
        if (!answer.mForgotten.isEmpty())
            reply.mNotes.append("forgot " + answer.mForgotten.toHex(' ') + " (" + BoardModel::commandKind(answer.mForgotten) + ")");
        if (!answer.mEnded.isEmpty())
            reply.mNotes.append("command " + answer.mEnded.toHex(' ') + " (" + BoardModel::commandKind(answer.mEnded) + ")"
                                + (answer.mBytes.isEmpty() ? QByteArray() : " = " + answer.mBytes.toHex()));
        out += withFaults(answer, reply.mNotes);
        // The answer to the exchange's last byte is already in out, so it still reaches the host
        // before the line closes.
        if (mOptions.mHangUpAfter > 0 && !mHangUpStruck && answer.mExchangeEnded
            && answer.mExchange >= mOptions.mHangUpAfter) {
            mHungUp = true;
            mHangUpStruck = true;
            reply.mHangUp = true;
        }
        if (mOptions.mHangUpEveryMicros > 0.0 && answer.mExchangeEnded && arrivalMicros - mLineSince >= mOptions.mHangUpEveryMicros) {
            mHungUp = true;
            reply.mHangUp = true;
        }
    }

    // A busy board answers late and counts its pause from its answer; a stalled line holds an
    // answer up after the board sent it, and the ones after it cannot overtake it; a radio link
    // delays every answer alike, after the board sent it.
    const auto strikes = [this, &out](double micros, double probability) {
        return micros > 0.0 && !out.isEmpty() && (probability >= 1.0 || chance(probability));
    };
    const double late = strikes(mOptions.mLateMicros, mOptions.mLateProbability) ? mOptions.mLateMicros : 0.0;
    const double stall = strikes(mOptions.mStallMicros, mOptions.mStallProbability) ? mOptions.mStallMicros : 0.0;
    if (mOptions.mLateProbability < 1.0 && late > 0.0)
        reply.mNotes.append("late by " + QByteArray::number(late / 1000.0) + " ms");
    if (stall > 0.0)
        reply.mNotes.append("held up for " + QByteArray::number(stall / 1000.0) + " ms");
    // With 100 µs a byte, sent at 600 and a stall of 1000, the answer is due at 1700 while the
    // board is done at 700. The model is told 700, so the stall does not eat into its idle pause.
    const double sent = std::max(mReceiveDone + mOptions.latencyMicros() + late, mBoardSendDone);
    double due = std::max(sent + stall + mOptions.mRadioMicros, mSendDone);
    double boardDone = sent;
    for (char b : std::as_const(out)) {
        due += wire;
        boardDone += wire;
        reply.mBytes.append({due, quint8(b)});
    }
    if (!out.isEmpty()) {
        mSendDone = due;
        mBoardSendDone = boardDone;
        mModel.noteBusyUntil(std::llround(boardDone));
    }
    return reply;
}

bool BoardLine::chance(double probability)
{
    // Nothing is drawn for a fault that is switched off.
    if (probability <= 0.0)
        return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(mRandom) < probability;
}

// The model has already handled the byte by now, so a suppressed answer does not undo a write or a
// servo move.
QByteArray BoardLine::withFaults(const BoardAnswer &answer, QList<QByteArray> &notes)
{
    const QByteArray where = " byte " + QByteArray::number(answer.mByteInExchange) + " of exchange "
                             + QByteArray::number(answer.mExchange);
    if (answer.mBytes.isEmpty()) {
        notes.append("no answer to" + where);
        return {};
    }
    if (mOptions.mStopAfter >= 0 && answer.mExchange > mOptions.mStopAfter) {
        notes.append("stopped: no answer to" + where);
        return {};
    }
    if (mOptions.mNeverAnswerByte > 0 && answer.mByteInExchange == mOptions.mNeverAnswerByte) {
        notes.append("never answered:" + where);
        return {};
    }
    if (chance(mOptions.mDropProbability)) {
        notes.append("dropped: answer to" + where);
        return {};
    }
    QByteArray out = answer.mBytes;
    std::uniform_int_distribution<int> anyByte(0, 255);
    for (char &b : out)
        if (chance(mOptions.mJunkProbability))
            b = char(anyByte(mRandom));
    // These come with every answered byte, not once an exchange.
    for (int i = 0; i < mOptions.mExtraBytes; ++i)
        out.append(char(anyByte(mRandom)));
    return out;
}

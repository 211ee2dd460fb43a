#include "BoardLine.h"

#include <algorithm>
#include <cmath>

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
        out += withFaults(answer, reply.mNotes);
        if (mOptions.mHangUpAfter > 0 && !mHangUpStruck && answer.mExchangeEnded
            && answer.mExchange >= mOptions.mHangUpAfter) {
            mHungUp = true;
            mHangUpStruck = true;
            reply.mHangUp = true;
        }
    }

    double due = std::max(mReceiveDone + mOptions.latencyMicros() + mOptions.mLateMicros, mSendDone);
    for (char b : std::as_const(out)) {
        due += wire;
        reply.mBytes.append({due, quint8(b)});
    }
    if (!out.isEmpty()) {
        mSendDone = due;
        mModel.noteBusyUntil(std::llround(due));
    }
    return reply;
}

bool BoardLine::chance(double probability)
{
    if (probability <= 0.0)
        return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(mRandom) < probability;
}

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
    for (int i = 0; i < mOptions.mExtraBytes; ++i)
        out.append(char(anyByte(mRandom)));
    return out;
}

#pragma once

#include "BlueSmirfModem.h"
#include "BoardModel.h"
#include "BoardOptions.h"

#include <QList>

#include <random>

// One byte the board puts on the line, with the time it has fully arrived at the host.
struct LineByte
{
    double mDueMicros = 0.0;
    quint8 mByte = 0;
};

struct LineReply
{
    QList<LineByte> mBytes;
    // The board closes the line once these bytes are out.
    bool mHangUp = false;
    // What happened besides the answer (faults, resets), for the byte log.
    QList<QByteArray> mNotes;
};

// The board as seen from the host's end of the cable: the model behind the optional modem, the
// faults, and the timing of 8N1 bytes on a full-duplex line.
class BoardLine
{
public:
    explicit BoardLine(const BoardOptions &options = {});

    // A byte the host started sending at arrivalMicros (the board's clock).
    LineReply receive(quint8 byte, double arrivalMicros);

    // When the last byte received has fully crossed the wire.
    double receiveDoneMicros() const { return mReceiveDone; }
    bool hungUp() const { return mHungUp; }
    // The line is back after a hang-up (a cable plugged in again) at nowMicros; the hang-up after
    // an exchange has struck and does not strike again, the repeated one counts from now.
    void plugBackIn(double nowMicros)
    {
        mHungUp = false;
        mLineSince = nowMicros;
    }

    BoardModel &model() { return mModel; }
    const BoardModel &model() const { return mModel; }
    const BoardOptions &options() const { return mOptions; }

private:
    QByteArray withFaults(const BoardAnswer &answer, QList<QByteArray> &notes);
    bool chance(double probability);

    BoardOptions mOptions;
    BoardModel mModel;
    BlueSmirfModem mModem;
    std::mt19937_64 mRandom;
    double mReceiveDone = 0.0;
    // When the last answer reaches the host, and when the board finished sending it.
    double mSendDone = 0.0;
    double mBoardSendDone = 0.0;
    bool mHungUp = false;
    bool mHangUpStruck = false;
    // When the line was opened, or plugged back in.
    double mLineSince = 0.0;
};

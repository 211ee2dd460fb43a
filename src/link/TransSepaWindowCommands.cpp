/*
 * Turns requests for memory and servo access into RbCmdSend calls, then moves memory transfers
 * forward one answer at a time. Requests with a length or byte value to check pass through Accept
 * first, so a refused one sends nothing. RbCmdSend sends a memory command's first byte; after that
 * each answer handed to a Receive method picks the next byte from mMcpStep. EndMemoryCycle closes
 * the cycle of one address and opens the next until mMcpAddr reaches mDataSize, which here holds
 * the last address, not a length.
 */
#include "TransSepaWindow.h"

#include "Module1.h"
#include "TransSepaWindowParts.h"

#include <QStringList>

#include <limits>

using namespace LinkParts;

namespace {

// A read needs at least one byte (or it never ends) and must fit the address and progress counts.
bool readLengthOk(qint32 address, qint32 length)
{
    // RbCmdSend computes a progress maximum of four times the length in 32 bits, hence the
    // division. The last address is summed in 64 bits: a one-byte read at the highest qint32
    // address passes, a two-byte one is refused.
    const bool ok = length >= 1 && length <= std::numeric_limits<qint32>::max() / 4
        && qint64(address) + length - 1 <= std::numeric_limits<qint32>::max();
    if (!ok)
        qCWarning(lcLink) << "read of" << length << "bytes from" << address << "refused";
    return ok;
}

// A write needs at least one byte, or it never ends.
bool writeLengthOk(const QByteArray &data)
{
    if (data.isEmpty())
        qCWarning(lcLink) << "write of no bytes refused";
    return !data.isEmpty();
}

// A payload byte from a number; false when the number has no byte (a wrong byte can move a servo).
bool appendByte(QByteArray &payload, qint64 value)
{
    // Checked before the narrowing cast, which would turn 256 into 0 and -1 into 255. On false the
    // payload is unchanged.
    if (value < 0 || value > 255) {
        qCWarning(lcLink) << "servo command value out of range:" << value;
        return false;
    }
    payload += char(quint8(value));
    return true;
}

}

// A refused command still ends the previous exchange: a caller polling mMcpFinish would otherwise
// take the previous result for this command's.
bool TransSepaWindow::Accept(bool ok)
{
    if (!ok)
        ResetExchange();
    return ok;
}

void TransSepaWindow::Cmd_SRAM_READ(qint32 address, qint32 length)
{
    if (!Accept(readLengthOk(address, length)))
        return;
    // Only the placeholder's size matters to RbCmdSend, as the number of addresses; one of its
    // bytes goes out per address as the value request.
    RbCmdSend(cSRAM_READ, Module1::NewString(length, QByteArray()), address);
}

void TransSepaWindow::Cmd_INTROM_READ(qint32 address, qint32 length)
{
    if (!Accept(readLengthOk(address, length)))
        return;
    RbCmdSend(cINTROM_READ, Module1::NewString(length, QByteArray()), address);
}

void TransSepaWindow::Cmd_EXTROM_READ(qint32 address, qint32 length)
{
    if (!Accept(readLengthOk(address, length)))
        return;
    RbCmdSend(cEXTROM_READ, Module1::NewString(length, QByteArray()), address);
}

void TransSepaWindow::Cmd_SRAM_WRITE(qint32 address, const QByteArray &data)
{
    if (!Accept(writeLengthOk(data)))
        return;
    RbCmdSend(cSRAM_WRITE, data, address);
}

void TransSepaWindow::Cmd_INTROM_WRITE(qint32 address, const QByteArray &data)
{
    if (!Accept(writeLengthOk(data)))
        return;
    RbCmdSend(cINTROM_WRITE, data, address);
}

void TransSepaWindow::Cmd_EXTROM_WRITE(qint32 address, const QByteArray &data)
{
    if (!Accept(writeLengthOk(data)))
        return;
    RbCmdSend(cEXTROM_WRITE, data, address);
}

void TransSepaWindow::Cmd_IsMOVING()
{
    // The literal's length includes the zero byte; a plain C string conversion would stop before
    // it and send only 0xB0.
    RbCmdSend(cCmdStatus, QByteArrayLiteral("\xB0\x00"));
}

void TransSepaWindow::Cmd_PTP_SET(bool on)
{
    RbCmdSend(cCmdStatus, byteOf(0xB1) + byteOf(on ? 0x01 : 0x00));
}

void TransSepaWindow::Cmd_SPEED(qint32 value)
{
    QByteArray payload = byteOf(0xB2);
    if (!Accept(appendByte(payload, value)))
        return;
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Cmd_SPEED_V(qint32 value)
{
    QByteArray payload = byteOf(0xE9);
    if (!Accept(appendByte(payload, value)))
        return;
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Cmd_SERVO_POS_GET(qint32 channel)
{
    QByteArray payload;
    if (!Accept(appendByte(payload, channel)))
        return;
    payload += char(0);
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Cmd_SERVO_POS_GET_GROUP(qint32 group)
{
    QByteArray payload;
    // The sum is made in 64 bits so that a huge group is refused rather than wrapped. Group 1
    // gives 212, group 8 gives 219.
    if (!Accept(appendByte(payload, 211 + qint64(group))))
        return;
    payload += Module1::NewString(6, QByteArray());
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Cmd_SERVO_POS_SET(qint32 channel, qint32 position)
{
    QByteArray payload = byteOf(0xE6);
    if (!Accept(appendByte(payload, channel) && appendByte(payload, position)))
        return;
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Cmd_SERVO_SET(qint32 channel, bool on)
{
    QByteArray payload = byteOf(on ? 0xE7 : 0xE8);
    if (!Accept(appendByte(payload, channel)))
        return;
    RbCmdSend(cCmdStatus, payload);
}

// Builds one payload for the whole list, five bytes per channel, so one bad entry means that
// nothing is sent. First channel 3, count 2 and "90,120.4" give E7 03 E6 03 5A E7 04 E6 04 78.
// Fields beyond count are ignored; a count below 1 leaves the payload empty, which RbCmdSend
// refuses.
void TransSepaWindow::Cmd_SERVO_POS_SET(qint32 firstChannel, qint32 count, const QString &list)
{
    const QStringList fields = list.split(u',');
    QByteArray payload;
    bool ok = true;
    for (qint32 i = 1; i <= count && ok; ++i) {
        const qint64 channel = qint64(firstChannel) + i - 1;
        // A missing or non-numeric field counts as 0; a fraction goes to the nearest integer.
        qint64 value = 0;
        if (i <= fields.size()) {
            bool isNumber = false;
            const double number = fields.at(i - 1).trimmed().toDouble(&isNumber);
            if (isNumber) {
                // Written as a negated range so that NaN, which fails both comparisons, is refused
                // too. It keeps qRound64 within its range; a value such as 999 passes here and is
                // stopped by appendByte.
                if (!(number > -1.0e9 && number < 1.0e9)) {
                    qCWarning(lcLink) << "servo position out of range:" << number;
                    ok = false;
                    break;
                }
                value = qRound64(number);
            }
        }
        payload += byteOf(0xE7);
        ok = appendByte(payload, channel);
        payload += byteOf(0xE6);
        ok = ok && appendByte(payload, channel) && appendByte(payload, value);
    }
    if (!Accept(ok))
        return;
    RbCmdSend(cCmdStatus, payload);
}

void TransSepaWindow::Cmd_Excute(const QByteArray &payload, bool allowClose)
{
    // ResetExchange does not clear this flag, so it survives the reset at the start of RbCmdSend.
    mAllowClose = allowClose;
    RbCmdSend(cCmdStatus, payload);
}

// Each address takes four bytes: command, low address, high address, data. Three bytes from
// address 100 set mDataSize to 102 and take twelve sends.
void TransSepaWindow::Receive_RAM_READWRITE(const QByteArray &answer)
{
    switch (mMcpStep) {
    case 0:
        mMcpStep = 1;
        send(Module1::IntToChrLow(mMcpAddr));
        break;
    case 1:
        mMcpStep = 2;
        send(Module1::IntToChrHigh(mMcpAddr));
        break;
    case 2: {
        mMcpStep = 3;
        const QByteArray next = mWriteData.left(1);
        mWriteData.remove(0, 1);
        // A read's last byte asks for the value; a write's is the datum.
        if (mMcpCmd == cSRAM_WRITE)
            send(next);
        else
            sendValueRequest(next);
        break;
    }
    case 3:
        EndMemoryCycle(answer);
        break;
    default:
        break;
    }
}

// The last answer of an address cycle: keep it, then complete or open the next address's cycle.
void TransSepaWindow::EndMemoryCycle(const QByteArray &answer)
{
    collect(mReadData, answer);
    // Compared before the increment, so a transfer ending at the highest qint32 address finishes
    // without overflowing mMcpAddr.
    if (mMcpAddr >= mDataSize) {
        CompleteExchange();
        if (mAllowClose)
            RbPortClose(false);
    } else {
        ++mMcpAddr;
        mMcpStep = 0;
        send(mMcpCmd);
    }
}

void TransSepaWindow::Receive_ROM_READ(const QByteArray &answer)
{
    Receive_RAM_READWRITE(answer);
}

// Each address takes six bytes here, because the datum is sent twice. Step 3 must leave it in
// mWriteData and step 4 removes it; removing it earlier would make the second send carry the next
// address's datum.
void TransSepaWindow::Receive_ROM_WRITE(const QByteArray &answer)
{
    switch (mMcpStep) {
    case 0:
        mMcpStep = 1;
        send(byteOf(mMcpCmd == cEXTROM_WRITE ? 0x0B : 0x4B));
        break;
    case 1:
        mMcpStep = 2;
        send(Module1::IntToChrLow(mMcpAddr));
        break;
    case 2:
        mMcpStep = 3;
        send(Module1::IntToChrHigh(mMcpAddr));
        break;
    case 3:
        mMcpStep = 4;
        send(mWriteData.left(1));
        break;
    case 4: {
        mMcpStep = 5;
        const QByteArray next = mWriteData.left(1);
        mWriteData.remove(0, 1);
        send(next);
        break;
    }
    case 5:
        EndMemoryCycle(answer);
        break;
    default:
        break;
    }
}

/*
 * Turns a decoded script into calls on a link: Start issues one command chosen by the kind, and
 * Tick then advances whatever that command left pending between reads. The first payload byte
 * doubles as a selector where one kind covers several commands. The modem kind also writes the
 * connection type through gPref, so that must point at live settings before Start is called.
 */
#include "ReplyScript.h"

#include "link/Module1.h"
#include "link/TransSepaWindow.h"
#include "settings/PreferClass.h"

namespace {

// An empty payload selects 0, the first choice of each kind, instead of reading past the end.
quint8 firstByte(const QByteArray &bytes)
{
    return bytes.isEmpty() ? 0 : quint8(bytes.at(0));
}

}

void ReplyScript::Start(TransSepaWindow &link) const
{
    const quint8 selector = firstByte(mPayload);
    switch (mKind) {
    case cStatus:
        link.RbCmdSend("STATUS_COMMAND", mPayload);
        break;
    case cOneByte: {
        static const QByteArray commands[] = {"BREAK", "STOP", "RUN", "RESET"};
        link.RbCmdSend(commands[selector % 4], {});
        break;
    }
    case cInformation:
        link.RbCmdSend("CONTROLER_INFORMATION", {});
        break;
    case cTransmission:
        link.RbCmdSend(selector % 2 ? QByteArray("DELETE") : QByteArray("TRANSMITION"), mPayload);
        break;
    case cMemoryRead: {
        // Only the payload's size sets how much is read: payload 04 AA BB asks for 3 bytes, and 4
        // % 3 = 1 picks the INTROM read.
        const qint32 length = qint32(mPayload.size());
        if (selector % 3 == 0)
            link.Cmd_SRAM_READ(mAddress, length);
        else if (selector % 3 == 1)
            link.Cmd_INTROM_READ(mAddress, length);
        else
            link.Cmd_EXTROM_READ(mAddress, length);
        break;
    }
    case cSramWrite:
        link.Cmd_SRAM_WRITE(mAddress, mPayload);
        break;
    case cRomWrite:
        if (selector % 2)
            link.Cmd_EXTROM_WRITE(mAddress, mPayload);
        else
            link.Cmd_INTROM_WRITE(mAddress, mPayload);
        break;
    case cProgramReadOut:
        link.MyCmd_GET_PROGRAM_CODE();
        break;
    case cModemDialogue:
        // "$$$" opens the modem's command mode; its answer starts the settings dialogue.
        gPref->mConnectType = 2;
        if (link.RbPortOpen()) {
            link.mMcpCmd = "BlueSMiRF_Baudrate";
            link.mMcpStep = 0;
            link.mCntCmd = 1;
            link.Change_BARDRATE();
        }
        break;
    case cTerminal:
        if (link.RbPortOpen())
            link.mMcpCmd = "TerminalCommand";
        break;
    // Address 0x05FF gives channel -1, from the signed low byte, and count 5.
    case cServoList:
        // Channel, count and values straight from the input: out-of-range ones must be refused.
        link.Cmd_SERVO_POS_SET(qint32(qint8(mAddress)), qint32(quint8(mAddress >> 8)), QString::fromLatin1(mPayload));
        break;
    default:
        break;
    }
}

void ReplyScript::Tick(TransSepaWindow &link) const
{
    if (link.DirectCommandTimer.isActive())
        link.DirectCommandTimer_Action();
    if (mKind == cModemDialogue)
        link.Change_BARDRATE();
}

/*
 * Decides for each host byte whether it goes to the board, is held back or belongs to a modem
 * command. receive() collects command lines and passes them to command(), which can change the
 * rate text or end command mode.
 */
#include "BlueSmirfModem.h"

#include <QList>

BlueSmirfModem::Result BlueSmirfModem::receive(quint8 byte, bool boardIdle)
{
    Result result;
    if (mCommandMode) {
        if (byte != '\n') {
            mLine.append(char(byte));
            return result;
        }
        QByteArray line = mLine;
        mLine.clear();
        if (line.endsWith('\r'))
            line.chop(1);
        // A bare CR LF gets no answer.
        if (!line.isEmpty())
            result.mAnswer = command(line);
        return result;
    }

    // Once a dollar is held, the board's state no longer counts.
    if (byte == '$' && (boardIdle || mHeldDollars > 0)) {
        if (++mHeldDollars == 3) {
            mHeldDollars = 0;
            mCommandMode = true;
            result.mAnswer = "CMD\r\n";
        }
        return result;
    }
    // Not "$$$" after all: what was held goes to the board first.
    result.mToBoard = QByteArray(mHeldDollars, '$');
    mHeldDollars = 0;
    // After "$$" an A releases "$$A" in one result.
    result.mToBoard.append(char(byte));
    return result;
}

QByteArray BlueSmirfModem::settingsText() const
{
    return "***Settings***\r\nName=MARNOOK-SIM\r\nBaudrt=" + mRate + "\r\nParity=None\r\n";
}

QByteArray BlueSmirfModem::command(const QByteArray &line)
{
    if (line == "---") {
        mCommandMode = false;
        return "END\r\n";
    }
    if (line == "D")
        return settingsText();
    const QList<QByteArray> fields = line.split(',');
    // The third field is not checked.
    if (fields.size() == 3 && fields[0] == "U" && !fields[1].isEmpty()) {
        mRate = fields[1];
        return "AOK\r\n";
    }
    return "?\r\n";
}

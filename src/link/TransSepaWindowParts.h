#pragma once

// What the files of TransSepaWindow share: the link's log, the names of its commands, and how an
// answer is collected and a command named in the log.

#include "TransSepaWindow.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcLink)

namespace LinkParts {

inline const QByteArray cCmdInformation = QByteArrayLiteral("CONTROLER_INFORMATION");
inline const QByteArray cCmdChecksum = QByteArrayLiteral("SRAM_CHECKSUM");
inline const QByteArray cCmdProgramInfo = QByteArrayLiteral("PROGRAM_INFORMATION");
inline const QByteArray cCmdBreak = QByteArrayLiteral("BREAK");
inline const QByteArray cCmdStop = QByteArrayLiteral("STOP");
inline const QByteArray cCmdRun = QByteArrayLiteral("RUN");
inline const QByteArray cCmdReset = QByteArrayLiteral("RESET");
inline const QByteArray cCmdTransmition = QByteArrayLiteral("TRANSMITION");
inline const QByteArray cCmdDelete = QByteArrayLiteral("DELETE");
inline const QByteArray cCmdStatus = QByteArrayLiteral("STATUS_COMMAND");
inline const QByteArray cCmdTerminal = QByteArrayLiteral("TerminalCommand");
inline const QByteArray cCmdBlueSMiRF = QByteArrayLiteral("BlueSMiRF_Baudrate");

// A command as the log names it: its own name, or the bytes of a memory command.
inline QByteArray logName(const QByteArray &command)
{
    const bool named = !command.isEmpty()
        && std::all_of(command.cbegin(), command.cend(), [](char c) { return c >= 0x20 && c < 0x7F; });
    return named ? command : command.toHex(' ');
}

// Appends an answer to what an exchange collects, up to TransSepaWindow::cMaxCollectedBytes; a
// board (or a wrong device) that floods the line must not grow the program without end.
inline void collect(QByteArray &collected, const QByteArray &answer)
{
    const qsizetype room = TransSepaWindow::cMaxCollectedBytes - collected.size();
    if (answer.size() > room && room > 0)
        qCWarning(lcLink) << "answer bytes beyond" << TransSepaWindow::cMaxCollectedBytes << "dropped";
    if (room > 0)
        collected += answer.left(room);
}

inline QByteArray byteOf(int value)
{
    return QByteArray(1, char(quint8(value)));
}

inline bool isOneByteCommand(const QByteArray &command)
{
    return command == cCmdBreak || command == cCmdStop || command == cCmdRun || command == cCmdReset;
}

}

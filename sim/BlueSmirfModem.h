#pragma once

#include <QByteArray>

// A BlueSMiRF modem between the host and the board. In data mode bytes pass through; "$$$" sent
// while the board waits for a command enters the modem's command mode, where lines ending in
// CR LF are modem commands: "D" shows the settings, "U,<rate>,N" sets the rate text, "---" leaves.
class BlueSmirfModem
{
public:
    struct Result
    {
        // Bytes for the board, in order.
        QByteArray mToBoard;
        // The modem's own answer to the host.
        QByteArray mAnswer;
    };

    // boardIdle: the board expects a command, so a '$' may be the start of "$$$".
    Result receive(quint8 byte, bool boardIdle);

    bool inCommandMode() const { return mCommandMode; }
    QByteArray settingsText() const;

private:
    QByteArray command(const QByteArray &line);

    bool mCommandMode = false;
    int mHeldDollars = 0;
    QByteArray mLine;
    QByteArray mRate = "115K";
};

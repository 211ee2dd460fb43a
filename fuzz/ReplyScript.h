#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

class TransSepaWindow;

// What the reply-path fuzz target plays: a command the link starts, then the board's side as a
// list of reads. Encoded as bytes so that libFuzzer can change any part of it:
//   kind, address (4 bytes, low first), length, length payload bytes,
//   then per read: n and n bytes; n = 0 is a timer tick that finds nothing on the line, and
//   n = 255 a flood: cFloodBytes copies of the byte that follows, as a board that never stops;
//   up to cMaxFloods of them, a little more than the link keeps, so runs stay quick.
struct ReplyScript
{
    enum Kind : quint8 {
        cStatus,
        cOneByte,
        cInformation,
        cTransmission,
        cMemoryRead,
        cSramWrite,
        cRomWrite,
        cProgramReadOut,
        cModemDialogue,
        cTerminal,
        cServoList,
        cKindCount
    };

    static constexpr qsizetype cFloodBytes = 4096;
    static constexpr quint8 cFloodMark = 255;
    static constexpr int cMaxFloods = 300;

    quint8 mKind = cStatus;
    qint32 mAddress = 0;
    QByteArray mPayload;
    QList<QByteArray> mReads;

    // Starts the command on a link whose port is chosen and closed.
    void Start(TransSepaWindow &link) const;
    // What a tick of the link's timers does besides reading: the job runner's and the modem's steps.
    void Tick(TransSepaWindow &link) const;

    static ReplyScript Decode(const QByteArray &bytes)
    {
        ReplyScript script;
        qsizetype at = 0;
        const auto next = [&]() -> quint8 { return at < bytes.size() ? quint8(bytes.at(at++)) : 0; };
        script.mKind = next() % cKindCount;
        quint32 address = 0;
        for (int shift = 0; shift < 32; shift += 8)
            address |= quint32(next()) << shift;
        script.mAddress = qint32(address);
        const int length = next();
        script.mPayload = bytes.mid(at, length);
        at += script.mPayload.size();
        int floods = 0;
        while (at < bytes.size()) {
            const int n = next();
            if (n == cFloodMark) {
                const quint8 value = next();
                if (++floods <= cMaxFloods)
                    script.mReads.append(Flood(value));
                continue;
            }
            script.mReads.append(bytes.mid(at, n));
            at += qMin<qsizetype>(n, bytes.size() - at);
        }
        return script;
    }

    // One shared buffer per byte value: a copy of it costs nothing until the link keeps it.
    static QByteArray Flood(quint8 value)
    {
        static QByteArray floods[256];
        if (floods[value].isEmpty())
            floods[value] = QByteArray(cFloodBytes, char(value));
        return floods[value];
    }

    // Answers longer than 254 bytes go out as several reads in a row.
    QByteArray Encode() const
    {
        QByteArray bytes;
        bytes += char(mKind);
        for (int shift = 0; shift < 32; shift += 8)
            bytes += char(quint8(quint32(mAddress) >> shift));
        // The length is one byte: a longer payload is cut to what it can say.
        const QByteArray payload = mPayload.left(255);
        bytes += char(quint8(payload.size()));
        bytes += payload;
        for (const QByteArray &read : mReads) {
            if (read.isEmpty())
                bytes += char(0);
            for (qsizetype i = 0; i < read.size(); i += cFloodMark - 1) {
                const QByteArray piece = read.mid(i, cFloodMark - 1);
                bytes += char(quint8(piece.size()));
                bytes += piece;
            }
        }
        return bytes;
    }
};

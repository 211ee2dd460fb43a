#pragma once

#include "SimLogEntry.h"
#include "link/BoardCommand.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

// The byte log without the host bytes of the link's resync sequences, whole or cut short by a
// stop (a start of the sequence followed by a whole one, or by nothing): what is left are the
// requests and their answers.
inline QList<SimLogEntry> withoutResyncs(const QList<SimLogEntry> &log)
{
    const QByteArray sequence = BoardCommand::ResyncSequence();
    QList<qsizetype> host;
    QByteArray hostBytes;
    for (qsizetype i = 0; i < log.size(); ++i) {
        if (log.at(i).mFromHost) {
            host.append(i);
            hostBytes += char(log.at(i).mByte);
        }
    }
    QList<bool> drop(log.size(), false);
    const auto dropHost = [&](qsizetype from, qsizetype count) {
        for (qsizetype k = 0; k < count; ++k)
            drop[host.at(from + k)] = true;
    };
    const auto cutStartBefore = [&](qsizetype end) {
        for (qsizetype length = std::min<qsizetype>(end, sequence.size() - 1); length > 0; --length)
            if (hostBytes.mid(end - length, length) == sequence.left(length))
                return length;
        return qsizetype(0);
    };
    for (qsizetype at = hostBytes.indexOf(sequence); at >= 0; at = hostBytes.indexOf(sequence, at + sequence.size())) {
        dropHost(at, sequence.size());
        const qsizetype cut = cutStartBefore(at);
        dropHost(at - cut, cut);
    }
    const qsizetype tail = cutStartBefore(hostBytes.size());
    dropHost(hostBytes.size() - tail, tail);
    QList<SimLogEntry> out;
    for (qsizetype i = 0; i < log.size(); ++i)
        if (!drop.at(i))
            out.append(log.at(i));
    return out;
}


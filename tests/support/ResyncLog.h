#pragma once

#include "SimLogEntry.h"
#include "link/BoardCommand.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

// Every byte string the link sends to bring a board back in step: the general sequence, and the
// shortest for whatever first bytes of one read of each length the board may hold, longest first.
inline QList<QByteArray> resyncSequences()
{
    QList<QByteArray> sequences{BoardCommand::ResyncSequence()};
    for (const char *opener : {"B0", "E2", "F7", "D3"}) {
        const QByteArray first = QByteArray::fromHex(opener);
        const int length = BoardCommand::Of(quint8(first[0])).mLength;
        for (int most = 1; most < length; ++most) {
            QList<QByteArray> held;
            for (int k = 0; k <= most; ++k)
                held << (first + QByteArray(length, '\x41')).left(k);
            const QByteArray bytes = BoardCommand::ResyncFor(held);
            if (!sequences.contains(bytes))
                sequences << bytes;
        }
    }
    std::sort(sequences.begin(), sequences.end(), [](const QByteArray &a, const QByteArray &b) { return a.size() > b.size(); });
    return sequences;
}

// The byte log without the host bytes of the link's resyncs, whole or cut short by a stop (a
// start of one followed by a whole one, or by nothing): what is left are the requests and their
// answers. For requests that share no run of bytes with a resync (A/D and SRAM reads at the
// tests' addresses).
inline QList<SimLogEntry> withoutResyncs(const QList<SimLogEntry> &log)
{
    QList<qsizetype> host;
    QByteArray hostBytes;
    for (qsizetype i = 0; i < log.size(); ++i) {
        if (log.at(i).mFromHost) {
            host.append(i);
            hostBytes += char(log.at(i).mByte);
        }
    }
    QList<bool> drop(log.size(), false);
    QList<bool> taken(hostBytes.size(), false);
    const auto dropHost = [&](qsizetype from, qsizetype count) {
        for (qsizetype k = 0; k < count; ++k) {
            drop[host.at(from + k)] = true;
            taken[from + k] = true;
        }
    };
    // A resync cut short by a stop is followed by the general sequence (the board may hold part
    // of the one cut), or by nothing at the end.
    const QByteArray general = BoardCommand::ResyncSequence();
    const QList<QByteArray> sequences = resyncSequences();
    const auto cutStartBefore = [&](qsizetype end, const QList<QByteArray> &candidates) {
        qsizetype best = 0;
        for (const QByteArray &sequence : candidates)
            for (qsizetype length = std::min<qsizetype>(end, sequence.size() - 1); length > best; --length)
                if (!taken.at(end - 1) && hostBytes.mid(end - length, length) == sequence.left(length))
                    best = length;
        return best;
    };
    for (const QByteArray &sequence : sequences) {
        for (qsizetype at = hostBytes.indexOf(sequence); at >= 0; at = hostBytes.indexOf(sequence, at + 1)) {
            if (std::any_of(taken.cbegin() + at, taken.cbegin() + at + sequence.size(), [](bool t) { return t; }))
                continue;
            dropHost(at, sequence.size());
            if (sequence == general) {
                const qsizetype cut = cutStartBefore(at, sequences);
                dropHost(at - cut, cut);
            }
        }
    }
    const qsizetype tail = cutStartBefore(hostBytes.size(), {general});
    dropHost(hostBytes.size() - tail, tail);
    QList<SimLogEntry> out;
    for (qsizetype i = 0; i < log.size(); ++i)
        if (!drop.at(i))
            out.append(log.at(i));
    return out;
}

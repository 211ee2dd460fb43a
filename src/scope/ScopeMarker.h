#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// A mark on a run: on a row (a cycle) of it, of a kind, with an optional note. Several may share
// a row.
struct ScopeMarker
{
    // Who put it there: the person (with a note or none), a limit crossed (the note names it), or
    // the port gone away after the row (the note says for how long, once it is back).
    enum Kind { cNote, cLimit, cPortGap };

    // The kind's word in a file's "Marker kind" column, and the kind of such a word.
    static QString KindName(Kind kind);
    static std::optional<Kind> KindOfName(const QString &name);
    // The kind of a marker read from a file that did not keep kinds: told from its note as the
    // limits and the port's gaps write theirs. A note the person wrote alike reads as theirs.
    static Kind KindOfNote(const QString &note);
    // A port gap's note: "ポート断", and once the port is back "ポート断 12.3 s".
    static QString PortGapNote(std::optional<double> awayMicros = std::nullopt);

    qint64 mRow = 0;
    Kind mKind = cNote;
    QString mNote;

    bool operator==(const ScopeMarker &) const = default;
};

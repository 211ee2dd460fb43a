#pragma once

#include <QString>
#include <QtGlobal>

// A mark the person put on a run: on a row (a cycle) of it, with an optional note. Several may
// share a row.
struct ScopeMarker
{
    qint64 mRow = 0;
    QString mNote;

    bool operator==(const ScopeMarker &) const = default;
};

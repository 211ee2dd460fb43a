/*
 * Turns a marker's kind into its word in a file and back, and tells the kind from the note's
 * wording where no word was kept.
 */
#include "ScopeMarker.h"

#include <QRegularExpression>

#include <array>

namespace {

const QString cPortGapNote = QStringLiteral("ポート断");
// Indexed by Kind, so the order must stay that of the enum: cNote, cLimit, cPortGap.
constexpr std::array<const char *, 3> cKindNames = {"note", "limit", "port gap"};

}

QString ScopeMarker::KindName(Kind kind)
{
    return QString::fromLatin1(cKindNames[size_t(kind)]);
}

std::optional<ScopeMarker::Kind> ScopeMarker::KindOfName(const QString &name)
{
    for (size_t k = 0; k < cKindNames.size(); ++k)
        if (name == QLatin1String(cKindNames[k]))
            return Kind(k);
    return std::nullopt;
}

ScopeMarker::Kind ScopeMarker::KindOfNote(const QString &note)
{
    // "AD 3 > 200", "電池 ≥ 3.00 V": a name, a comparison, a number and perhaps a unit.
    static const QRegularExpression cLimitNote(QStringLiteral("^.+ [<>≤≥] -?[0-9][0-9.]*(e[-+]?[0-9]+)?( \\S.*)?$"));
    static const QRegularExpression cGapNote(QStringLiteral("^ポート断( [0-9]+\\.[0-9] s)?$"));
    if (cGapNote.match(note).hasMatch())
        return cPortGap;
    if (cLimitNote.match(note).hasMatch())
        return cLimit;
    return cNote;
}

QString ScopeMarker::PortGapNote(std::optional<double> awayMicros)
{
    // Microseconds become seconds with one decimal, the form cGapNote matches: 12300000 gives
    // "ポート断 12.3 s".
    return awayMicros ? cPortGapNote + QStringLiteral(" %1 s").arg(*awayMicros / 1e6, 0, 'f', 1) : cPortGapNote;
}

#pragma once

#include "ScopeRun.h"
#include "acquisition/AcquisitionCycle.h"
#include "ScopeChannel.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The files of several channels, in the recorder's layout: "#", "Time (s)" (the cycle's first
// answer), then per channel "<target> Dec", its own "<target> Time (s)" where asked for, and
// "<name> [<unit>]" where it has a conversion or a name of its own (its values as shown); last a "Marker" column where asked for, with each
// marker's note on its row (several on one row, one per line), and the scope's own files a
// "Marker kind" column after it with each marker's kind on the same lines. A lost answer leaves
// its fields empty. The recorder writes its rows through here, the scope saves and reads them;
// files without kinds (the recorder's, and the scope's before it kept them) have their markers'
// kinds told from their notes.
namespace ScopeFile {

// One line's separators, line end and quoting.
struct Style
{
    char mSeparator = ',';
    const char *mLineEnd = "\r\n";
    // RFC 4180 quotes around a text holding a separator, a quote or a line end; without them
    // (the clipboard) such characters become spaces.
    bool mQuote = true;
};
constexpr Style cCsv{',', "\r\n", true};
constexpr Style cClipboard{'\t', "\n", false};

// What the last columns hold of the markers: nothing, their notes alone (the recorder's, whose
// markers are all limit crossings), or their notes and kinds.
enum class MarkerColumns { cNone, cNotes, cNotesAndKinds };

// "Marker", "Marker kind".
QString MarkerHeading();
QString MarkerKindHeading();
QStringList Headings(const QList<ScopeChannel> &channels, bool timesEach, MarkerColumns markers);
void AppendHeading(QByteArray &out, const Style &style, const QList<ScopeChannel> &channels, bool timesEach,
                   MarkerColumns markers);
// A cycle's row as the recorder writes it; startMicros is the run's start on the clock. With
// notes, a "Marker" field last.
void AppendCycle(QByteArray &out, const Style &style, const QList<ScopeChannel> &channels, bool timesEach,
                 const AcquisitionCycle &cycle, double startMicros, const QString *notes = nullptr);
// Rows [from, to) of a run, with per-channel times and the markers' notes and kinds.
void AppendRows(QByteArray &out, const Style &style, const ScopeRun &run, qint64 from, qint64 to);

// Saves the whole run: a workbook for a name ending in ".xlsx", comma-separated text otherwise.
// Empty on success, otherwise the reason.
QString Save(const ScopeRun &run, const QString &file);

// Reads a file of several channels, or a single target's list (as one channel). Channels whose
// target stands at the same place in setup take their name, colour, range and conversion from
// there, as far as the file does not say otherwise; the others get defaults. On failure the
// reason, naming the line, and run is left as it was.
QString Read(const QString &file, const QList<ScopeChannel> &setup, ScopeRun &run);
// Whether a file, by its heading, holds one target's list (for the main window) rather than several
// channels; false too when it cannot be read.
bool IsSingleTarget(const QString &file);

}

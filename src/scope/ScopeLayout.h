#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

// Where the scope's texts stand so that none covers another: the markers' labels above the
// traces, the legend's lines in columns, the live line in rows. The plot and the window draw
// what these give; the widths come from the font they draw with.
namespace ScopeLayout {

// How wide a text is drawn.
using Width = std::function<int(const QString &)>;

// The text cut to at most maxWidth, its end replaced by "…"; whole when it fits.
QString Elided(const QString &text, int maxWidth, const Width &width);

struct MarkerLabel
{
    // Where the text stands, from the plot's top left; its height is one line.
    QRect mRect;
    // What is drawn: the note, elided, or for markers with no room a count ("+3").
    QString mText;
    // The whole notes it stands for, in order, for the mouse to show.
    QStringList mNotes;

    bool operator==(const MarkerLabel &) const = default;
};

struct Marker
{
    int mX = 0;
    QString mText;
};

// The labels of markers (in order of x) in at most rows rows of lineHeight, within [0, right]:
// each just right of its line, elided to maxWidth, in the first row where it keeps clear of the
// label before it. With more than one row the last is kept for counts: markers that find no row
// are counted there ("+3"), a count taking in every following marker it would cover.
QList<MarkerLabel> MarkerLabels(const QList<Marker> &markers, int rows, int lineHeight, int maxWidth, int right,
                                const Width &width);
// How many rows of labels are in use: the legend goes below them.
int RowsUsed(const QList<MarkerLabel> &labels, int lineHeight);

// The legend's lines in columns, read down each column in turn: the fewest columns that keep the
// legend within maxHeight, as long as their widths (and gap between them) fit in maxWidth. Gives
// each line's top left; a legend that cannot fit at all takes as many columns as fit.
QList<QPoint> Columns(const QList<int> &widths, int lineHeight, int gap, int maxWidth, int maxHeight);

// The live line's pieces in rows no wider than maxWidth, joined by a space: the index of each
// row's first piece. A piece wider than maxWidth stands alone in its row.
QList<int> Rows(const QList<int> &widths, int spaceWidth, int maxWidth);

}

#include "ScopeLayout.h"

#include <algorithm>
#include <limits>

namespace ScopeLayout {

namespace {

// Room between two labels of a row, and between a marker's line and its label.
constexpr int cLabelGap = 6;
constexpr int cLineGap = 3;

}

QString Elided(const QString &text, int maxWidth, const Width &width)
{
    if (width(text) <= maxWidth)
        return text;
    const QString ellipsis = QStringLiteral("…");
    // The longest head that fits with the ellipsis: heads only grow wider.
    qsizetype low = 0;
    qsizetype high = text.size();
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (width(text.left(mid) + ellipsis) <= maxWidth)
            low = mid;
        else
            high = mid - 1;
    }
    return text.left(low) + ellipsis;
}

QList<MarkerLabel> MarkerLabels(const QList<Marker> &markers, int rows, int lineHeight, int maxWidth, int right,
                                const Width &width)
{
    QList<MarkerLabel> labels;
    if (rows <= 0)
        return labels;
    // With one row, notes and counts share it.
    const int noteRows = std::max(1, rows - 1);
    const int countRow = rows - 1;
    // Where each row is free from, and the count that ends the count row, if one does.
    QList<int> freeFrom(rows, std::numeric_limits<int>::min());
    qsizetype count = -1;
    const auto place = [&](int x, const QString &text, int row) {
        const int w = width(text);
        const int left = std::max(0, std::min(x + cLineGap, right - w));
        return QRect(left, row * lineHeight, w, lineHeight);
    };
    for (const Marker &marker : markers) {
        const QString text = Elided(marker.mText, maxWidth, width);
        int row = 0;
        QRect rect;
        for (; row < noteRows; ++row) {
            rect = place(marker.mX, text, row);
            if (rect.left() >= freeFrom[row])
                break;
        }
        if (row < noteRows) {
            labels.append({rect, text, {marker.mText}});
            freeFrom[row] = rect.right() + 1 + cLabelGap;
            if (row == countRow)
                count = -1;
            continue;
        }
        // No row for it: counted, by the count before it when that one reaches this far.
        if (count >= 0 && marker.mX + cLineGap < freeFrom[countRow]) {
            MarkerLabel &label = labels[count];
            label.mNotes.append(marker.mText);
            label.mText = QStringLiteral("+%1").arg(label.mNotes.size());
            label.mRect.setWidth(width(label.mText));
            freeFrom[countRow] = label.mRect.right() + 1 + cLabelGap;
            continue;
        }
        const QString first = QStringLiteral("+1");
        rect = place(marker.mX, first, countRow);
        rect.moveLeft(std::max(rect.left(), freeFrom[countRow]));
        labels.append({rect, first, {marker.mText}});
        count = labels.size() - 1;
        freeFrom[countRow] = rect.right() + 1 + cLabelGap;
    }
    return labels;
}

int RowsUsed(const QList<MarkerLabel> &labels, int lineHeight)
{
    int bottom = 0;
    for (const MarkerLabel &label : labels)
        bottom = std::max(bottom, label.mRect.top() + lineHeight);
    return lineHeight > 0 ? bottom / lineHeight : 0;
}

QList<QPoint> Columns(const QList<int> &widths, int lineHeight, int gap, int maxWidth, int maxHeight)
{
    const int n = int(widths.size());
    const auto layout = [&](int columns, int &totalWidth) {
        const int perColumn = (n + columns - 1) / columns;
        QList<QPoint> at;
        int x = 0;
        for (int first = 0; first < n; first += perColumn) {
            const int last = std::min(n, first + perColumn);
            const int widest = *std::max_element(widths.begin() + first, widths.begin() + last);
            for (int i = first; i < last; ++i)
                at.append(QPoint(x, (i - first) * lineHeight));
            x += widest + gap;
        }
        totalWidth = x - gap;
        return at;
    };
    // One column more each time, until the legend is low enough or the next would be too wide.
    QList<QPoint> best;
    for (int columns = 1; columns <= n; ++columns) {
        int totalWidth = 0;
        QList<QPoint> at = layout(columns, totalWidth);
        if (columns > 1 && totalWidth > maxWidth)
            break;
        best = std::move(at);
        if (lineHeight * ((n + columns - 1) / columns) <= maxHeight)
            break;
    }
    return best;
}

QList<int> Rows(const QList<int> &widths, int spaceWidth, int maxWidth)
{
    QList<int> starts;
    int used = 0;
    for (int i = 0; i < widths.size(); ++i) {
        if (starts.isEmpty() || used + spaceWidth + widths.at(i) > maxWidth) {
            starts.append(i);
            used = widths.at(i);
        } else {
            used += spaceWidth + widths.at(i);
        }
    }
    return starts;
}

}

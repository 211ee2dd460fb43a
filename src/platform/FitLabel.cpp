/*
 * Shrinks a label's font until the text fits on one line, then sets both. The first call stores
 * the label's size as a property, and later calls start from it, so a shorter text gets its larger
 * size back.
 */
#include "FitLabel.h"

#include <QFontMetricsF>
#include <QLabel>

#include <algorithm>

namespace {

// The point size the label had before any text was fitted into it.
const char *const cOwnSizeProperty = "marnookOwnPointSize";

}

namespace FitLabel {

void SetText(QLabel &label, const QString &text)
{
    QFont font = label.font();
    const QVariant own = label.property(cOwnSizeProperty);
    if (own.isValid())
        font.setPointSizeF(own.toDouble());
    else
        label.setProperty(cOwnSizeProperty, font.pointSizeF());
    const qreal room = label.contentsRect().width() - 2 * label.margin() - std::max(label.indent(), 0);
    // From 9 points it tries 8.5, 8 and so on; a text still too wide at 5.5 is set at that size.
    while (font.pointSizeF() > cSmallestPointSize && QFontMetricsF(font).horizontalAdvance(text) > room)
        font.setPointSizeF(std::max(font.pointSizeF() - 0.5, cSmallestPointSize));
    label.setFont(font);
    label.setText(text);
}

}

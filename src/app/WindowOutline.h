#pragma once

#include <QString>

class QWidget;

// A window's outline as text: its size and title, then each visible control that a picture of it
// would show, with its caption (menus and their items, buttons, group titles, choosers, headings).
// Figures that a run makes (values, times, counts) are left out, so that two runs of the same
// window give the same outline and a changed control shows as a changed line.
namespace WindowOutline {
QString Of(const QWidget &window);
}

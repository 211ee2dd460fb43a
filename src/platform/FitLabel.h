#pragma once

#include <QString>

class QLabel;

// The windows' places are fixed: a text wider than its label under the system's font gets a
// smaller font rather than losing characters. The label's own font is where it starts each time.
namespace FitLabel {

constexpr double cSmallestPointSize = 5.5;

void SetText(QLabel &label, const QString &text);

}

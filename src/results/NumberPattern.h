#pragma once

#include <QString>
#include <QStringView>

// Numbers shown as text through a digit pattern such as "#", "#.0", "#.000" or "000".
// A "0" always prints a digit, a "#" only a significant one, so with "#.0" the value 0.5 reads
// ".5" and 0 reads ".0". The value is rounded (halves away from zero) to the places after the
// point. A value that is not a number reads "--"; a negative value that rounds to zero reads
// without a sign.
namespace NumberPattern {

QString Format(double value, QStringView pattern);

}

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Numbers shown as text through a digit pattern such as "#", "#.0", "#.000" or "000".
// A "0" always prints a digit, a "#" only a significant one, so with "#.0" the value 0.5 reads
// ".5" and 0 reads ".0". The value is rounded (halves away from zero) to the places after the
// point. A value that is not a number reads "--"; a negative value that rounds to zero reads
// without a sign.
namespace NumberPattern {

QString Format(double value, QStringView pattern);

// The text of Format(value, "#.000"), or of "0.000" with leadingZero, appended as bytes: a million
// list rows are written through here, without a QString each.
void AppendThreePlaces(QByteArray &out, double value, bool leadingZero);

}

/*
 * Formats numbers by a pattern of "0" and "#" placeholders, working on the decimal digits of the
 * value scaled to a whole number. Format handles a general pattern; AppendThreePlaces is a direct
 * route for three decimals that falls back to Format for values it cannot scale exactly.
 */
#include "NumberPattern.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace NumberPattern {

QString Format(double value, QStringView pattern)
{
    if (!std::isfinite(value))
        return QStringLiteral("--");

    const qsizetype point = pattern.indexOf(u'.');
    const QStringView integerPart = point < 0 ? pattern : pattern.left(point);
    const QStringView fractionPart = point < 0 ? QStringView() : pattern.mid(point + 1);
    const qsizetype minIntegerDigits = integerPart.count(u'0');
    const qsizetype places = fractionPart.size();

    const double scaled = std::fabs(value) * std::pow(10.0, double(places));
    QString digits;
    // Below 2^53 the scaled value is an exact integer after rounding; larger ones are rare
    // enough to go through the general conversion (which rounds halves to even).
    if (scaled < 9007199254740992.0) {
        digits = QString::number(std::uint64_t(std::round(scaled)));
    } else {
        digits = QString::number(std::fabs(value), 'f', int(places));
        digits.remove(u'.');
    }
    // Zeros in front keep the split below valid: 0.012 with "0.000" scales to "12", is padded to
    // "012", and ends as "0.012".
    if (digits.size() < places)
        digits = QString(places - digits.size(), u'0') + digits;

    QString integer = digits.left(digits.size() - places);
    QString fraction = digits.right(places);
    if (integer == u"0" || integer.isEmpty())
        integer.clear();
    if (integer.size() < minIntegerDigits)
        integer = QString(minIntegerDigits - integer.size(), u'0') + integer;

    // "#" after the point drops trailing zeros down to the "0" placeholders.
    const qsizetype minFractionDigits = fractionPart.lastIndexOf(u'0') + 1;
    // With "0.0##", 1.5 has the fraction "500", cut to "5" because one digit is the minimum.
    while (fraction.size() > minFractionDigits && fraction.endsWith(u'0'))
        fraction.chop(1);

    QString text = integer;
    // A fraction trimmed to nothing takes the point with it, so 2 with "0.##" gives "2"; a pattern
    // ending in the point keeps it.
    if (point >= 0 && (!fraction.isEmpty() || fractionPart.isEmpty()))
        text += u'.' + fraction;

    // A negative value that rounds to zero gets no minus sign: -0.0001 with "0.000" gives "0.000".
    const bool isZero = std::round(scaled) == 0.0;
    if (value < 0 && !isZero)
        text.prepend(u'-');
    return text;
}

void AppendThreePlaces(QByteArray &out, double value, bool leadingZero)
{
    // The same arithmetic as Format, so that both give the same digits.
    const double scaled = std::fabs(value) * 1000.0;
    if (!std::isfinite(value) || !(scaled < 9007199254740992.0)) {
        out += Format(value, leadingZero ? u"0.000" : u"#.000").toLatin1();
        return;
    }
    const auto digits = std::uint64_t(std::round(scaled));
    // Below the limit above, the text needs at most 18 characters: sign, 13 whole digits, point
    // and three decimals.
    char text[32];
    char *end = text;
    if (value < 0 && digits != 0)
        *end++ = '-';
    const std::uint64_t whole = digits / 1000;
    if (whole != 0 || leadingZero)
        end = std::to_chars(end, text + sizeof text, whole).ptr;
    const auto fraction = unsigned(digits % 1000);
    *end++ = '.';
    *end++ = char('0' + fraction / 100);
    *end++ = char('0' + fraction / 10 % 10);
    *end++ = char('0' + fraction % 10);
    out.append(text, end - text);
}

}

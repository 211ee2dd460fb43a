/*
 * Turns the text a person types or picks into the values a run needs, and back into text. The
 * target list is computed from row numbers: one function gives a row's text, another its request,
 * and both must agree on the same row ranges. A name is looked up among the row texts first and
 * then tried as an inline SRAM address, both ending in the same row-to-target step. The number
 * parsers report no error: unreadable text becomes 0, or no automatic stop for the count. Nothing
 * here keeps state between calls.
 */
#include "AcquisitionSettings.h"

#include <QRegularExpression>

#include <cmath>

namespace AcquisitionSettings {

namespace {

// Rows run 0-7 AD, 9-24 SRAM, 25 typed address, 27-34 BYTEIN, 36-99 IN, with separators at 8, 26
// and 35. The separator test and the request builder repeat some of these bounds as plain numbers,
// so moving a range means changing them too.
constexpr int cSramFirstRow = 9;
constexpr int cSramLastRow = 24;
constexpr int cByteInFirstRow = 27;
constexpr int cByteInLastRow = 34;
constexpr int cBitInFirstRow = 36;
constexpr qint32 cSramFirstAddress = 0x0140;

// Three bytes: the given two, then a zero. Only the low 8 bits of second are kept.
QByteArray payload(quint8 first, int second)
{
    QByteArray bytes(3, '\0');
    bytes[0] = char(first);
    bytes[1] = char(quint8(second));
    return bytes;
}

// -1 marks a character that is no hex digit; the address reader stops there.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// ASCII digits only, unlike QChar::isDigit, which also accepts those of other scripts.
bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

}

QString TargetRowText(int row)
{
    if (row < 0 || row >= cTargetRowCount)
        return {};
    if (IsSeparatorRow(row))
        return QStringLiteral("-");
    if (row < cSramFirstRow - 1)
        return QStringLiteral("AD %1").arg(row);
    // Row 9 gives "SRAM 0x0140" and row 24 "SRAM 0x014F".
    if (row <= cSramLastRow)
        return QStringLiteral("SRAM 0x")
            + QString::number(cSramFirstAddress + row - cSramFirstRow, 16).toUpper().rightJustified(4, u'0');
    if (row == cTypedAddressRow)
        return QStringLiteral("SRAM ADDRESS");
    if (row <= cByteInLastRow)
        return QStringLiteral("BYTEIN %1").arg(row - cByteInFirstRow);
    return QStringLiteral("IN %1").arg(row - cBitInFirstRow);
}

bool IsSeparatorRow(int row)
{
    return row == 8 || row == 26 || row == 35;
}

int FindTargetRow(const QString &name)
{
    const QString wanted = name.simplified();
    for (int row = 0; row < cTargetRowCount; ++row) {
        // Skipped so that the text "-" finds no target.
        if (IsSeparatorRow(row))
            continue;
        if (TargetRowText(row).compare(wanted, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

// Separators and rows outside the list return with mValid still false; SRAM rows leave mCmd empty.
TargetRequest TargetRowRequest(int row, const QString &addressText)
{
    TargetRequest request;
    if (row < 0 || row >= cTargetRowCount || IsSeparatorRow(row))
        return request;
    request.mValid = true;
    if (row <= 7) {
        request.mCmd = payload(0xE2, row);
    } else if (row <= cSramLastRow) {
        request.mControllerData = false;
        request.mSetsAddress = true;
        request.mAddress = cSramFirstAddress + (row - cSramFirstRow);
    } else if (row == cTypedAddressRow) {
        request.mControllerData = false;
        request.mSetsAddress = true;
        request.mAddress = HexAddressToNum(addressText);
        request.mAddressControls = true;
    } else if (row <= cByteInLastRow) {
        // The number sent is one above the one in the row's text: row 27, "BYTEIN 0", sends 1. The
        // IN rows below do likewise, while AD rows send the number they show.
        request.mCmd = payload(0xE1, row - 26);
    } else {
        request.mCmd = payload(0xE0, row - 35);
        request.mMaxValue = 1;
    }
    return request;
}

// mValid is not passed on, so the caller must hand in a row that is a real target.
AcquisitionTarget TargetOfRow(int row, const QString &addressText)
{
    const TargetRequest request = TargetRowRequest(row, addressText);
    return {TargetRowText(row), request.mControllerData, request.mCmd, request.mSetsAddress ? request.mAddress : 0,
            request.mMaxValue};
}

qint32 HexAddressToNum(const QString &text)
{
    QString rest = text;
    rest.remove(QStringLiteral("0x"), Qt::CaseInsensitive);
    rest.remove(QStringLiteral("&h"), Qt::CaseInsensitive);
    rest.remove(u' ');
    // Past eight digits only the low 32 bits are kept, as the address wraps on the wire anyway.
    quint32 value = 0;
    for (QChar c : std::as_const(rest)) {
        const int digit = hexDigit(c);
        if (digit < 0)
            break;
        // Unsigned, so the shift drops the top digits without overflow: "123456789" leaves
        // 0x23456789.
        value = (value << 4) | quint32(digit);
    }
    return qint32(value);
}

QString StepAddressText(const QString &text, int step)
{
    // 64 bits wide, so a step up from 0x7FFFFFFF cannot overflow.
    qint64 value = qint64(HexAddressToNum(text)) + step;
    if (value < 0)
        value = 0;
    QString digits = QString::number(value, 16).toUpper();
    // Keeps whole bytes in view: 0xFF plus 1 is "100", shown as "0x0100".
    if (digits.size() % 2 != 0)
        digits.prepend(u'0');
    return QStringLiteral("0x") + digits;
}

// Text without ": " comes back whole.
QString NamedAddressText(const QString &rowText)
{
    const qsizetype colon = rowText.indexOf(QStringLiteral(": "));
    return colon < 0 ? rowText : rowText.left(colon);
}

// Scans sign, digits, fraction and exponent by hand, then converts just that stretch, so "100ms"
// reads as 100.
double LeadingNumber(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    const qsizetype start = i;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(text.at(i))) {
        ++i;
        ++digits;
    }
    if (i < n && text.at(i) == u'.') {
        qsizetype j = i + 1;
        qsizetype fraction = 0;
        while (j < n && isDigit(text.at(j))) {
            ++j;
            ++fraction;
        }
        // A lone "." is no number; ".5" is, through its fraction digits.
        if (digits + fraction > 0) {
            i = j;
            digits += fraction;
        }
    }
    if (digits == 0)
        return 0.0;
    if (i < n && (text.at(i) == u'e' || text.at(i) == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (text.at(j) == u'+' || text.at(j) == u'-'))
            ++j;
        // The exponent counts only with a digit in it: "5e" and "5e+" both read as 5.
        if (j < n && isDigit(text.at(j))) {
            while (j < n && isDigit(text.at(j)))
                ++j;
            i = j;
        }
    }
    bool ok = false;
    const double value = text.mid(start, i - start).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

double IntervalFromText(const QString &text)
{
    // A number that is finite in ms can still pass the double range in µs ("1e306"); an endless
    // interval would take one sample and then never ask again, so it reads as 0 like "1e999".
    const double micros = LeadingNumber(text) * 1000.0;
    return std::isfinite(micros) ? micros : 0.0;
}

quint32 TotalFromText(const QString &text)
{
    // Fractions are cut off; everything outside 1 .. 2^31 - 1 means no automatic stop, as the
    // signed reading of the count would be 0 or less for every such value.
    const double number = std::trunc(LeadingNumber(text));
    // "2.9" gives 2; "0.9" is cut to 0 and so means no automatic stop.
    if (!(number >= 1.0) || number > 2147483647.0)
        return cNoAutoStop;
    return quint32(number);
}

// On false, target is left untouched.
bool TargetOfName(const QString &text, const QString &addressText, AcquisitionTarget &target)
{
    const int row = FindTargetRow(text);
    if (row >= 0) {
        target = TargetOfRow(row, addressText);
        // Named by its address, since the row's own text would not tell which byte was read.
        if (row == cTypedAddressRow)
            target.mName = SramName(target.mAddress);
        return true;
    }
    // As many digits as a typed address may have (SramName writes them all), so that every name
    // written reads back as itself.
    static const QRegularExpression form(QStringLiteral("^SRAM\\s+(?:0x|&h)?([0-9A-F]{1,8})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(text.simplified());
    if (!match.hasMatch())
        return false;
    target = TargetOfRow(cTypedAddressRow, match.captured(1));
    target.mName = SramName(target.mAddress);
    return true;
}

// Four digits at least, more when needed: 0x530 gives "SRAM 0x0530", -1 gives "SRAM 0xFFFFFFFF".
QString SramName(qint32 address)
{
    // The 32 bits as typed: an address with the top bit set is no negative number.
    return QStringLiteral("SRAM 0x%1").arg(QString::number(quint32(address), 16).toUpper(), 4, u'0');
}

}

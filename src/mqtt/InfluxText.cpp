/*
 * Turns names, strings and numbers into pieces of an Influx line; setting the separators between
 * them is left to the caller. Names share one escaping routine and differ in their special
 * characters, while quoted strings follow rules of their own.
 */
#include "InfluxText.h"

#include <charconv>
#include <cstring>

namespace {

QByteArray escaped(QStringView text, const char *special)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size() + 4);
    for (const char c : utf8) {
        if (c == '\n' || c == '\r' || (static_cast<unsigned char>(c) < 0x20) || c == 0x7f) {
            out += "\\ ";
            continue;
        }
        // strchr() would also match the zero that ends special, but a zero byte has already become
        // an escaped space above.
        if (c == '\\' || std::strchr(special, c) != nullptr)
            out += '\\';
        out += c;
    }
    return out;
}

}

QByteArray InfluxText::Measurement(QStringView name)
{
    return escaped(name, ", ");
}

QByteArray InfluxText::Key(QStringView name)
{
    return escaped(name, ",= ");
}

QByteArray InfluxText::String(QStringView text)
{
    QByteArray out("\"");
    for (const char c : text.toUtf8()) {
        if (c == '\n' || c == '\r') {
            out += ' ';
            continue;
        }
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

QByteArray InfluxText::Integer(qint64 value)
{
    return QByteArray::number(value) + 'i';
}

QByteArray InfluxText::Float(double value)
{
    char text[32];
    // to_chars() writes no closing zero, so the length comes from result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QByteArray(text, result.ptr - text);
}

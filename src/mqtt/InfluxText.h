#pragma once

#include <QByteArray>
#include <QStringView>
#include <QtGlobal>

// The pieces of a line of Influx line protocol: names escaped where the format needs it, numbers
// as its readers take them back.
class InfluxText
{
public:
    // A measurement: commas, spaces and backslashes escaped.
    static QByteArray Measurement(QStringView name);
    // A tag key, a tag value or a field key: commas, equal signs, spaces and backslashes escaped.
    // A line cannot hold a line end; control characters become spaces.
    static QByteArray Key(QStringView name);
    // A string field value in its quotes: quotes and backslashes escaped, line ends as spaces.
    static QByteArray String(QStringView text);
    // "17i".
    static QByteArray Integer(qint64 value);
    // The shortest text that reads back to the same double: "0.0196", "5", "1e-07". Only for
    // finite values, which the format is limited to.
    static QByteArray Float(double value);
};

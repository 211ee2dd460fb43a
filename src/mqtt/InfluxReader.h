#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

// Reads Influx line protocol as the publisher writes it, and nothing looser: a measurement, tags,
// integer ("17i"), float and string fields, and a timestamp on every line. A payload comes from
// outside, so the reader sets its own bounds (bytes, lines, fields, lengths) and stops beyond
// them; a payload with any line that does not read gives no record at all.
class InfluxReader
{
public:
    enum class FieldType { Integer, Float, String };

    struct Field
    {
        QByteArray mKey;
        FieldType mType = FieldType::Integer;
        qint64 mInteger = 0;
        double mFloat = 0.0;
        QString mString;
    };

    struct Record
    {
        QByteArray mMeasurement;
        QList<QPair<QByteArray, QByteArray>> mTags;
        QList<Field> mFields;
        qint64 mNs = 0;
    };

    // A message of the publisher is at most 64 KiB; room for other writers, no more.
    static constexpr qsizetype cMaxPayloadBytes = 1024 * 1024;
    static constexpr qsizetype cMaxLines = 10000;
    static constexpr int cMaxTags = 8;
    // Sixteen channels with their converted values, and room.
    static constexpr int cMaxFields = 64;
    static constexpr int cMaxKeyBytes = 256;
    static constexpr int cMaxStringBytes = 4096;

    // The records of payload, one a line (a last line end is allowed); empty with error set, in
    // Japanese naming the line, when anything does not read.
    static QList<Record> Parse(QByteArrayView payload, QString &error);
};

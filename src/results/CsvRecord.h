#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <vector>

// RFC 4180 comma-separated records: fields in quotes may hold commas, doubled quotes and line
// ends. The one reader of such records for the files of several channels and their workbooks.
namespace CsvRecord {

enum Result {
    cRecord,     // fields hold the next record
    cEnd,        // no more text
    cUnclosed,   // a quote is still open where the text ends
    cBad,        // text after a closing quote, or more fields than maxFields
};

// Reads the record that starts at pos and moves pos past its line end; lines counts the line
// ends taken.
Result Next(QByteArrayView text, qsizetype &pos, qint64 &lines, std::vector<QByteArray> &fields, qsizetype maxFields);

}

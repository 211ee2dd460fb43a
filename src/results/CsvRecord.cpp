/*
 * Reads one comma-separated record per call, character by character, so a caller walks a text by
 * calling Next with the same pos for as long as it returns cRecord. pos and lines move only when a
 * whole record was read; on cBad and cUnclosed they stay put, while fields may already hold the
 * record's first part.
 */
#include "CsvRecord.h"

namespace CsvRecord {

Result Next(QByteArrayView text, qsizetype &pos, qint64 &lines, std::vector<QByteArray> &fields, qsizetype maxFields)
{
    fields.clear();
    if (pos >= text.size())
        return cEnd;
    QByteArray field;
    bool quoted = false;
    bool wasQuoted = false;
    qsizetype at = pos;
    qint64 ends = 0;
    bool ended = false;
    while (at < text.size() && !ended) {
        const char c = text.at(at++);
        if (quoted) {
            if (c == '"' && at < text.size() && text.at(at) == '"') {
                field += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                ends += c == '\n' ? 1 : 0;
                field += c;
            }
        } else if (c == '"' && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
            wasQuoted = false;
            // The limit is checked at each comma: with maxFields 3, a,b,c is read whole, and a
            // third comma makes the record bad.
            if (qsizetype(fields.size()) >= maxFields)
                return cBad;
        } else if (c == '\r' || c == '\n') {
            // A carriage return and line feed together count as one line end.
            if (c == '\r' && at < text.size() && text.at(at) == '\n')
                ++at;
            ++ends;
            ended = true;
        } else if (wasQuoted) {
            return cBad;
        } else {
            field += c;
        }
    }
    if (quoted)
        return cUnclosed;
    fields.push_back(field);
    pos = at;
    lines += ends;
    return cRecord;
}

}

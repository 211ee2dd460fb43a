#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

// One sample: the byte the board answered and the clock reading (µs) when it was taken over.
// The value is kept as the byte itself, not as a one-byte string, so that a long run costs
// sixteen bytes a sample; mValueBytes() gives the byte string where one is wanted.
class ADINDataClass
{
public:
    ADINDataClass() = default;
    ADINDataClass(quint8 value, double timeMicros) : mTime(timeMicros), mValue(value) {}

    QByteArray mValueBytes() const { return QByteArray(1, char(mValue)); }

    double mTime = 0.0;
    quint8 mValue = 0;
};

// The samples of a run. Element 0 never holds a sample: samples are 1 .. UBound().
class ADINDataArray
{
public:
    ADINDataArray() { mItems.resize(1); }

    qint64 UBound() const { return qint64(mItems.size()) - 1; }
    void Clear() { mItems.resize(1); mItems.shrink_to_fit(); }
    void Append(const ADINDataClass &sample) { mItems.push_back(sample); }
    const ADINDataClass &operator[](qint64 index) const { return mItems[size_t(index)]; }
    void Reserve(qint64 n) { mItems.reserve(size_t(n) + 1); }

private:
    std::vector<ADINDataClass> mItems;
};

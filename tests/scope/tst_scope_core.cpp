// The scope's samples without a window: the min/max pyramid against counting every sample, M4
// against drawing every sample, the cursor's nearest sample, and statistics of a range.

#include "scope/ScopeAxis.h"
#include "scope/ScopeFile.h"
#include "scope/ScopeLayout.h"
#include "scope/ScopeRun.h"
#include "scope/ScopeSamples.h"
#include "scope/ScopeRaster.h"
#include "scope/ScopeView.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Samples 1 ms apart with noise; every lostEvery-th answer lost; one spike of 255 at spikeAt.
ScopeSamples makeSamples(qint64 n, int lostEvery, qint64 spikeAt, quint32 seed)
{
    // A fixed seed gives the same samples on each run, so a failure can be repeated.
    QRandomGenerator random(seed);
    ScopeSamples samples;
    // Times rise strictly: the jitter stays below 400 µs, so neighbours are between 601 and 1399
    // µs apart.
    for (qint64 i = 0; i < n; ++i) {
        // With lostEvery 3, samples 2, 5, 8 and so on are lost. The spike is kept even where its
        // turn would be to get lost, since the tests look for it.
        const bool taken = lostEvery == 0 || i % lostEvery != lostEvery - 1 || i == spikeAt;
        // Ordinary values lie between 100 and 119, so 255 can come from the spike alone.
        const quint8 value = i == spikeAt ? 255 : quint8(100 + random.bounded(20));
        // Uneven steps, as a line with late answers gives them.
        samples.Append(double(i) * 1000.0 + random.bounded(400), value, taken);
    }
    return samples;
}

// A line through the points, one Bresenham segment after another, pixel by pixel.
QImage drawPlainly(const QList<QPoint> &points, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Clips pixel by pixel and not by shortening the segment, so a line that leaves the image
    // keeps exactly the path it has without an edge.
    const auto plot = [&image](int x, int y) {
        if (image.rect().contains(x, y))
            image.setPixel(x, y, qRgb(0, 0, 0));
    };
    for (qsizetype i = 0; i < points.size(); ++i) {
        // The first point is taken as both ends of its own segment, so a trace of a single point
        // still draws one pixel.
        int x = points.at(i == 0 ? 0 : i - 1).x();
        int y = points.at(i == 0 ? 0 : i - 1).y();
        const int x1 = points.at(i).x();
        const int y1 = points.at(i).y();
        const int dx = std::abs(x1 - x);
        const int dy = -std::abs(y1 - y);
        // dy is kept negative, so one error term serves all directions and slopes.
        int error = dx + dy;
        while (true) {
            plot(x, y);
            // Tested after plotting, so both ends of a segment are drawn.
            if (x == x1 && y == y1)
                break;
            // Both tests below use this one value, taken before either changes the error, so a
            // diagonal step can happen in one turn. From (0,0) to (2,1) the error starts at 2 − 1
            // = 1, twice is 2, both tests pass and the next pixel is (1,1); then twice is 4, only
            // x moves, and the line ends at (2,1).
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x += x < x1 ? 1 : -1;
            }
            if (twice <= dx) {
                error += dx;
                y += y < y1 ? 1 : -1;
            }
        }
    }
    return image;
}

// The drawing under test, with the same ground and colour as drawPlainly(), so that the two images
// can be compared as they are.
QImage draw(const QList<QPoint> &points, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    ScopeRaster::Rasterize(points, image, qRgb(0, 0, 0));
    return image;
}

}

// The tests share no members; each builds its own samples or run, so they can be run singly and in
// any order.
class TestScopeCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pyramid_data();
    void pyramid();
    void m4DrawsEverySample_data();
    void m4DrawsEverySample();
    void nearestSample_data();
    void nearestSample();
    void rangeStatistics();
    void markersAndRowTimes();
    void traceBeyondItsLimitsIsRed();
    void axisLabelsStayInside_data();
    void axisLabelsStayInside();
    void rubberBandAlongTheZoomedAxis_data();
    void rubberBandAlongTheZoomedAxis();
    void traceBreaksWhereSamplesAreMissing_data();
    void traceBreaksWhereSamplesAreMissing();
    void markerLabelsNeverOverprint_data();
    void markerLabelsNeverOverprint();
    void legendGoesIntoColumns_data();
    void legendGoesIntoColumns();
    void liveLineWrapsWholePieces_data();
    void liveLineWrapsWholePieces();
};

// The sizes 7, 65 and 4097 lie one beside 8, 64 and 4096, where the row names place the edges of a
// block, of two levels and of a chunk. The windows cover the whole run, a part inside it, or reach
// past its end.
void TestScopeCore::pyramid_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("lostEvery");
    QTest::addColumn<double>("from");   // fraction of the run where the window starts
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("width");

    QTest::newRow("one sample") << qint64(1) << 0 << 0.0 << 1.0 << 1600;
    QTest::newRow("a block less one") << qint64(7) << 0 << 0.0 << 1.0 << 3;
    QTest::newRow("two levels and one") << qint64(65) << 3 << 0.1 << 0.9 << 17;
    QTest::newRow("a chunk and one") << qint64(4097) << 5 << 0.0 << 1.0 << 1600;
    QTest::newRow("all, narrow") << qint64(200000) << 5 << 0.0 << 1.0 << 100;
    QTest::newRow("all, wide") << qint64(200000) << 0 << 0.0 << 1.0 << 1600;
    QTest::newRow("zoomed in") << qint64(200000) << 7 << 0.4 << 0.41 << 1600;
    // The window is 0.0005 of 200000 samples, about 100 of them over 1600 columns, so most columns
    // stay empty and must not appear in the result.
    QTest::newRow("closer than a sample a column") << qint64(200000) << 7 << 0.5 << 0.5005 << 1600;
    // The window ends after the last sample, so there is a neighbour before it but none after it.
    QTest::newRow("beyond the end") << qint64(30000) << 4 << 0.8 << 1.5 << 640;
}

void TestScopeCore::pyramid()
{
    QFETCH(qint64, size);
    QFETCH(int, lostEvery);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, width);
    // Off the middle, to avoid a round index. A run too short for that has its spike at sample 0:
    // for one sample, 0 + 3 is beyond the end.
    const qint64 spike = size / 2 + 3 < size ? size / 2 + 3 : 0;
    const ScopeSamples samples = makeSamples(size, lostEvery, spike, 7);
    // One microsecond more than the last sample's time, so that with the window at 1.0 the last
    // sample falls inside the last column and not just past it.
    const double span = samples.Time(size - 1) + 1.0;
    const ScopeColumns columns{from * span, (to - from) * span / width, width};

    std::vector<ScopeColumn> decimated;
    samples.Decimate(columns, decimated);

    // Every column by counting every sample: first, min, max, last.
    std::map<qint64, ScopeColumn> expected;
    // Besides the columns of the window, the result must hold the nearest taken sample on either
    // side of it, so that the line can enter and leave the plot at the right slope.
    qint64 lastBefore = -1;
    qint64 firstAfter = -1;
    for (qint64 i = 0; i < size; ++i) {
        if (!samples.Taken(i))
            continue;
        const qint64 c = columns.ColumnOf(samples.Time(i));
        const quint8 v = samples.Value(i);
        // Samples come in order of time, so overwriting lastBefore leaves the latest one before
        // the window, while firstAfter is set once and keeps the earliest one after it.
        if (c < 0) {
            lastBefore = i;
        } else if (c >= width) {
            if (firstAfter < 0)
                firstAfter = i;
        } else if (!expected.count(c)) {
            expected[c] = {c, v, v, v, v, samples.Time(i), samples.Time(i)};
        } else {
            // The first value and its time stay as they were set, because later samples of a
            // column are also later in time.
            ScopeColumn &e = expected[c];
            e.mMin = std::min(e.mMin, v);
            e.mMax = std::max(e.mMax, v);
            e.mLast = v;
            e.mLastMicros = samples.Time(i);
        }
    }
    // A neighbour outside the window stands for itself alone: one sample is first, least, greatest
    // and last at once.
    const auto single = [&](qint64 i) {
        const quint8 v = samples.Value(i);
        return ScopeColumn{columns.ColumnOf(samples.Time(i)), v, v, v, v, samples.Time(i), samples.Time(i)};
    };
    std::vector<ScopeColumn> wanted;
    if (lastBefore >= 0)
        wanted.push_back(single(lastBefore));
    // The map goes through its keys in rising order, so the wanted columns run from left to right
    // like the decimated ones.
    for (const auto &[c, column] : expected)
        wanted.push_back(column);
    if (firstAfter >= 0)
        wanted.push_back(single(firstAfter));

    // Has to come before the loop, which uses the same index for both lists.
    QCOMPARE(decimated.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        const ScopeColumn &d = decimated[i];
        const ScopeColumn &w = wanted[i];
        QVERIFY2(d.mColumn == w.mColumn && d.mFirst == w.mFirst && d.mMin == w.mMin && d.mMax == w.mMax && d.mLast == w.mLast
                     && d.mFirstMicros == w.mFirstMicros && d.mLastMicros == w.mLastMicros,
                 qPrintable(QStringLiteral("column %1: %2 %3 %4 %5, counted %6 %7 %8 %9")
                                .arg(d.mColumn).arg(d.mFirst).arg(d.mMin).arg(d.mMax).arg(d.mLast)
                                .arg(w.mFirst).arg(w.mMin).arg(w.mMax).arg(w.mLast)));
    }
    // The lone spike stands in its column whenever it is in the window.
    const qint64 spikeColumn = columns.ColumnOf(samples.Time(spike));
    // A spike outside the window cannot be expected in a column, so the check is left out for such
    // rows.
    if (size > 1 && spikeColumn >= 0 && spikeColumn < width) {
        const auto at = std::find_if(decimated.begin(), decimated.end(), [&](const ScopeColumn &c) { return c.mColumn == spikeColumn; });
        QVERIFY(at != decimated.end());
        QCOMPARE(at->mMax, quint8(255));
    }
}

void TestScopeCore::m4DrawsEverySample_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("lostEvery");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    QTest::newRow("fewer samples than pixels") << qint64(300) << 0 << 0.0 << 1.0 << 1600 << 300;
    QTest::newRow("many samples a column") << qint64(100000) << 0 << 0.0 << 1.0 << 800 << 300;
    QTest::newRow("lost answers") << qint64(100000) << 3 << 0.0 << 1.0 << 1600 << 200;
    // 0.002 of 100000 samples is about 200 over 1600 columns. The segments are long, and those at
    // the sides begin or end outside the plot.
    QTest::newRow("zoomed, lines leave the plot") << qint64(100000) << 6 << 0.3 << 0.302 << 1600 << 400;
    // 40 % of 5000 samples is about 2000 over 1600 columns, the range where a column's first,
    // least, greatest and last samples often coincide.
    QTest::newRow("a sample or two a column") << qint64(5000) << 0 << 0.2 << 0.6 << 1600 << 256;
    QTest::newRow("flat plot") << qint64(50000) << 9 << 0.0 << 1.0 << 700 << 12;
}

void TestScopeCore::m4DrawsEverySample()
{
    QFETCH(qint64, size);
    QFETCH(int, lostEvery);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, width);
    QFETCH(int, height);
    const ScopeSamples samples = makeSamples(size, lostEvery, size / 3, 11);
    const double span = samples.Time(size - 1) + 1.0;
    const ScopeColumns columns{from * span, (to - from) * span / width, width};
    // One row for each raw value. 95 is the bottom row and 125 the top one, so ordinary values
    // stay inside, while the spike of 255 lies far above: at height 300 it is row 299 − 1595 =
    // −1296. The drawing must cope with rows outside the image.
    ScopeView::RowTable rows{};
    for (int v = 0; v < 256; ++v)
        rows[size_t(v)] = (height - 1) - int(std::lround((v - 95.0) / 30.0 * (height - 1)));

    std::vector<ScopeColumn> scratch;
    QList<QPoint> m4;
    QList<QPoint> every;
    ScopeRaster::Trace(samples, columns, rows, scratch, m4);
    ScopeRaster::TraceOfEverySample(samples, columns, rows, every);
    // At most four points for a column, plus the neighbours on the two sides, however many samples
    // there are.
    QVERIFY(m4.size() <= 4 * (width + 2));
    // The plot's drawing of the M4 line is drawing every sample segment by segment.
    const QImage expected = drawPlainly(every, QSize(width, height));
    // Checks the drawing by itself, with all samples on both sides. If this holds and the
    // comparison below fails, the fault lies in the choice of points and not in drawing them.
    QCOMPARE(draw(every, QSize(width, height)), expected);
    const QImage drawn = draw(m4, QSize(width, height));
    // Goes pixel by pixel so that a failure names the place of the first difference.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (drawn.pixel(x, y) != expected.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs").arg(x).arg(y)));
}

void TestScopeCore::nearestSample_data()
{
    QTest::addColumn<double>("micros");
    QTest::addColumn<qint64>("nearest");

    // Samples at 0, 10, 20 (lost), 30, 40 ms.
    QTest::newRow("before the first") << -5000.0 << qint64(0);
    QTest::newRow("on one") << 10000.0 << qint64(1);
    QTest::newRow("closer to the earlier") << 14000.0 << qint64(1);
    // 35 ms is 5 ms from both 30 and 40, and the tie goes to the earlier sample.
    QTest::newRow("halfway takes the earlier") << 35000.0 << qint64(3);
    // The closest place, 20 ms, holds a lost answer, so the taken ones count: 10 ms is 9 away and
    // 30 ms is 11 away.
    QTest::newRow("on a lost one, nearer the earlier") << 19000.0 << qint64(1);
    QTest::newRow("on a lost one, nearer the later") << 21000.0 << qint64(3);
    QTest::newRow("after the last") << 90000.0 << qint64(4);
}

void TestScopeCore::nearestSample()
{
    QFETCH(double, micros);
    QFETCH(qint64, nearest);
    ScopeSamples samples;
    for (int i = 0; i < 5; ++i)
        samples.Append(i * 10000.0, quint8(i), i != 2);
    QCOMPARE(samples.Nearest(micros), nearest);
    // Without samples there is no index to give, and −1 says so.
    QCOMPARE(ScopeSamples().Nearest(micros), qint64(-1));
}

void TestScopeCore::rangeStatistics()
{
    AcquisitionTarget ad0{QStringLiteral("AD 0"), true, QByteArray(), 0, 255};
    AcquisitionTarget ad1{QStringLiteral("AD 1"), true, QByteArray(), 0, 255};
    ScopeChannel volts = ScopeChannel::OfTarget(ad0, 0);
    volts.mScale = 0.02;
    volts.mOffset = -1.0;
    volts.mUnit = QStringLiteral("V");
    ScopeRun run;
    run.Reset({volts, ScopeChannel::OfTarget(ad1, 1)});
    // Rows at 0, 10, ..., 90 ms; the second channel's answers come 4 ms after the first's, and
    // its answer of row 5 is lost.
    for (int row = 0; row < 10; ++row) {
        // Times are absolute here. AddCycle() gets the start, 1000, and takes it off, so row 2 of
        // the first channel ends up at 20000 and of the second at 24000.
        AcquisitionCycle cycle{quint32(row + 1), 1000.0 + row * 10000.0,
                               {{true, quint8(10 * row), 1000.0 + row * 10000.0}, {row != 5, quint8(200 - row), 5000.0 + row * 10000.0}}};
        run.AddCycle(cycle, 1000.0);
    }
    QCOMPARE(run.RowCount(), qint64(10));
    // An answer taken in row 5 would stand at 54000; the lost one falls back to its cycle's 51000
    // less the start of 1000.
    QCOMPARE(run.Samples(1).Time(5), 50000.0);   // the lost answer's place has its cycle's time

    // A at 20 ms, B at 54 ms: rows 2..5 of the first channel, 2..4 of the second (5 lost).
    const ResultStatistics first = run.Statistics(0, 20000.0, 54000.0);
    QCOMPARE(first.mCount, qint64(4));
    QCOMPARE(first.mMin, 20);
    QCOMPARE(first.mMax, 50);
    QCOMPARE(first.mSum, quint64(140));
    QCOMPARE(first.mAverage, 35.0);
    QCOMPARE(first.StdDivText(), QStringLiteral("±6.5"));
    // Rows 2 to 4 hold 198, 197 and 196. Row 5 would have been at 54 ms, right on the end of the
    // range, so only its loss keeps it out.
    const ResultStatistics second = run.Statistics(1, 20000.0, 54000.0);
    QCOMPARE(second.mCount, qint64(3));
    QCOMPARE(second.mMin, 196);
    QCOMPARE(second.mMax, 198);
    // The ends belong to the range.
    QCOMPARE(run.Statistics(0, 20000.0, 20000.0).mCount, qint64(1));
    // Without a range the whole run counts.
    QCOMPARE(run.Statistics(0).mCount, qint64(10));

    // Shown converted: raw × scale + offset, with the unit.
    QCOMPARE(run.Channel(0).Converted(first.mAverage), -0.3);
    QCOMPARE(run.Channel(0).ValueText(50), QStringLiteral("0 V"));
    QCOMPARE(run.Channel(0).ValueText(128), QStringLiteral("1.56 V"));
    // The second channel was given neither scale nor unit, so its raw number is shown as it is.
    QCOMPARE(run.Channel(1).ValueText(128), QStringLiteral("128"));
}

void TestScopeCore::markersAndRowTimes()
{
    AcquisitionTarget ad0{QStringLiteral("AD 0"), true, QByteArray(), 0, 255};
    ScopeRun run;
    // Both channels come from the same target; what sets them apart here is the time of their
    // answers, 2 ms and 6 ms into the cycle.
    run.Reset({ScopeChannel::OfTarget(ad0, 0), ScopeChannel::OfTarget(ad0, 1)});
    for (int row = 0; row < 5; ++row)
        run.AddCycle({quint32(row + 1), row * 10000.0, {{row != 3, 1, row * 10000.0 + 2000.0}, {true, 2, row * 10000.0 + 6000.0}}}, 0.0);
    // A row's time is its first answer's; with that one lost, the next one's.
    QCOMPARE(run.RowTime(2), 22000.0);
    QCOMPARE(run.RowTime(3), 36000.0);
    // Measured by row times, not by cycle times: 28000 is 6000 from row 2 at 22000 and 8000 from
    // row 3 at 36000. At 30000 the distances are 8000 and 6000, and row 3 is nearer.
    QCOMPARE(run.NearestRow(28000.0), qint64(2));
    QCOMPARE(run.NearestRow(30000.0), qint64(3));

    // Added out of order on purpose. The run keeps its markers sorted by row, and those of the
    // same row in the order they were added, so b stays before c.
    run.AddMarker({3, ScopeMarker::cNote, QStringLiteral("b")});
    run.AddMarker({1, ScopeMarker::cLimit, QStringLiteral("a")});
    run.AddMarker({3, ScopeMarker::cPortGap, QStringLiteral("c")});
    QCOMPARE(run.Markers(), (QList<ScopeMarker>{{1, ScopeMarker::cLimit, QStringLiteral("a")},
                                                {3, ScopeMarker::cNote, QStringLiteral("b")},
                                                {3, ScopeMarker::cPortGap, QStringLiteral("c")}}));

    // A channel added later has an empty column, at the rows' times.
    run.AppendChannel(ScopeChannel::OfTarget(ad0, 2));
    // The new channel gets a place in each of the five rows, all marked as not taken, so row
    // numbers mean the same in all channels.
    QCOMPARE(run.Samples(2).Size(), qint64(5));
    QVERIFY(!run.Samples(2).Taken(4));
    QCOMPARE(run.Samples(2).Time(2), 22000.0);
}

void TestScopeCore::traceBeyondItsLimitsIsRed()
{
    // value = raw × 0.5 − 10: raw 200 is the high limit 90, raw 20 the low limit 0.
    AcquisitionTarget ad0{QStringLiteral("AD 0"), true, QByteArray(), 0, 255};
    ScopeChannel channel = ScopeChannel::OfTarget(ad0, 0);
    channel.mScale = 0.5;
    channel.mOffset = -10.0;
    channel.mLow = 0.0;
    channel.mHigh = 90.0;
    // The shown range is that of the raw values 0 to 255: 255 × 0.5 − 10 = 117.5. No level used
    // here is cut off at the top or bottom.
    channel.mMin = -10.0;
    channel.mMax = 117.5;
    ScopeRun run;
    run.Reset({channel});
    // Runs of 100 samples, one a pixel column: at the high limit, beyond it, at it, beyond the low
    // limit, at it, inside; red only beyond.
    const QList<quint8> levels{200, 230, 200, 5, 20, 100};
    const QList<bool> beyondLimits{false, true, false, true, false, false};
    for (qsizetype level = 0; level < levels.size(); ++level)
        for (int i = 0; i < 100; ++i) {
            // One sample a millisecond. With the window of 600000 µs on 600 columns, sample i is
            // drawn in column i.
            const double t = 1000.0 * double(level * 100 + i);
            run.AddCycle({quint32(level * 100 + i + 1), t, {{true, levels.at(level), t}}}, 0.0);
        }
    ScopeView view;
    view.SetWindow(0.0, 600000.0);
    const QSize size(600, 300);
    const ScopeView::RowTable rows = view.Rows(run, 0, size.height());
    std::vector<ScopeColumn> scratch;
    QList<QPoint> points;
    ScopeRaster::Trace(run.Samples(0), view.Columns(size.width()), rows, scratch, points);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb color = qRgb(0, 0x72, 0xb2);
    const QRgb red = qRgb(0xe0, 0, 0);
    // The trace is a single line; the alarm rows tell the drawing which pixels of it take the
    // other colour.
    ScopeRaster::Rasterize(points, image, color, view.AlarmRows(run, 0, size.height(), red));

    // In the middle of each run: red beyond a limit, the channel's colour at or inside one.
    for (qsizetype level = 0; level < levels.size(); ++level) {
        const quint8 raw = levels.at(level);
        const bool beyond = beyondLimits.at(level);
        // Column 50 of a run is far from the steps at its ends, so the pixel belongs to the level
        // and not to a rising or falling line.
        const QRgb drawn = image.pixel(int(level * 100 + 50), rows[raw]);
        QVERIFY2(drawn == (beyond ? red : color), qPrintable(QStringLiteral("raw %1").arg(raw)));
    }
    // The step up beyond the limit (drawn in the columns either side of it) is red above the
    // limit's row, and in the channel's colour on it.
    const QRgb white = qRgb(255, 255, 255);
    // Columns 99 and 100 hold the last sample at raw 200 and the first at 230. Rows are counted
    // downwards, so this goes from the higher level to just above the limit's row.
    for (int y = rows[230]; y < rows[200]; ++y) {
        const QRgb left = image.pixel(99, y);
        const QRgb right = image.pixel(100, y);
        // Each row of the step must have a pixel in one of the two columns, so the step has no
        // hole; the next check then allows no colour but red.
        QVERIFY(left != white || right != white);
        QVERIFY((left == white || left == red) && (right == white || right == red));
    }
    QCOMPARE(image.pixel(99, rows[200]), color);
}

void TestScopeCore::axisLabelsStayInside_data()
{
    QTest::addColumn<int>("center");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("left");
    // The axis' room: 0..600.
    QTest::newRow("in the middle: centred") << 300 << 40 << 280;
    // Centred, the label would run from 570 to 610, beyond the room, so it is pushed back to 600 −
    // 40 = 560.
    QTest::newRow("the last grid line, at the right edge") << 590 << 40 << 560;
    QTest::newRow("at the very edge") << 600 << 40 << 560;
    // Centred it would start at 5 − 20 = −15, so it is held at the left edge.
    QTest::newRow("the first one, at the left edge") << 5 << 40 << 0;
    // It cannot fit either way; the left edge wins, so the beginning of the text can be read.
    QTest::newRow("wider than the room") << 300 << 700 << 0;
}

void TestScopeCore::axisLabelsStayInside()
{
    QFETCH(int, center);
    QFETCH(int, width);
    QTEST(ScopeAxis::LabelLeft(center, width, 0, 600), "left");
}

void TestScopeCore::rubberBandAlongTheZoomedAxis_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QRect>("band");
    // The plot: x 70..569, y 10..309.
    QTest::newRow("time: the whole height") << int(ScopeView::cZoomX) << QPoint(200, 100) << QPoint(300, 150) << QRect(200, 10, 101, 300);
    // Dragging backwards must give the same band as dragging forwards. The pixels of both ends
    // belong to it: 200 to 300 is 101 wide.
    QTest::newRow("time, dragged back and up") << int(ScopeView::cZoomX) << QPoint(300, 150) << QPoint(200, 100) << QRect(200, 10, 101, 300);
    QTest::newRow("values: the whole width") << int(ScopeView::cZoomY) << QPoint(200, 100) << QPoint(300, 150) << QRect(70, 100, 500, 51);
    QTest::newRow("both: the box") << int(ScopeView::cZoomBoth) << QPoint(200, 100) << QPoint(300, 150) << QRect(200, 100, 101, 51);
    // Cut at the plot's last column and row: 500 to 569 is 70 wide and 250 to 309 is 60 high.
    QTest::newRow("both, beyond the plot") << int(ScopeView::cZoomBoth) << QPoint(500, 250) << QPoint(700, 400) << QRect(500, 250, 70, 60);
    // Without any movement the band is already one pixel wide, not empty.
    QTest::newRow("time, just pressed") << int(ScopeView::cZoomX) << QPoint(200, 100) << QPoint(200, 100) << QRect(200, 10, 1, 300);
}

void TestScopeCore::rubberBandAlongTheZoomedAxis()
{
    QFETCH(int, mode);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    // This plot has its last column at 70 + 500 − 1 = 569 and its last row at 10 + 300 − 1 = 309.
    QTEST(ScopeView::BandRect(ScopeView::ZoomMode(mode), from, to, QRect(70, 10, 500, 300)), "band");
}

void TestScopeCore::traceBreaksWhereSamplesAreMissing_data()
{
    QTest::addColumn<double>("step");          // µs from row to row
    QTest::addColumn<double>("holeFrom");      // the last row before the hole, µs
    QTest::addColumn<double>("holeTo");        // the first row after it
    QTest::addColumn<bool>("portAway");        // the hole is a gap of the port, with its marker
    QTest::addColumn<int>("lostInRow");        // answers lost one after another, mid-run, instead
    QTest::addColumn<bool>("reopened");        // drawn again after its file was read
    QTest::addColumn<bool>("broken");

    QTest::newRow("three silent seconds") << 20000.0 << 2e6 << 5e6 << false << 0 << false << true;
    // This silence is shorter than the ones without a port gap in the other rows; the gap recorded
    // at the row before it calls for the break.
    QTest::newRow("half a second away") << 20000.0 << 2e6 << 2.5e6 << true << 0 << false << true;
    QTest::newRow("half a second away, file reopened") << 20000.0 << 2e6 << 2.5e6 << true << 0 << true << true;
    QTest::newRow("two silent seconds, file reopened") << 20000.0 << 2e6 << 4e6 << false << 0 << true << true;
    // Two lost answers leave about 60 ms between taken samples, and the line goes straight on
    // across them.
    QTest::newRow("two answers lost") << 20000.0 << 0.0 << 0.0 << false << 2 << false << false;
    // Two seconds between rows break a run of 20 ms steps, as in the row for the reopened file,
    // but here they are the normal step. What counts as missing depends on the pace of the run.
    QTest::newRow("a slow run, 2 s a row") << 2e6 << 0.0 << 0.0 << false << 0 << false << false;
    QTest::newRow("a slow run with a long silence") << 2e6 << 2e6 << 12e6 << false << 0 << false << true;
}

// A flat trace over 7 s (or 20 s for the slow run) with a hole: no column strictly inside the hole
// holds a pixel of it when samples are missing there, and every column of the trace does otherwise.
void TestScopeCore::traceBreaksWhereSamplesAreMissing()
{
    QFETCH(double, step);
    QFETCH(double, holeFrom);
    QFETCH(double, holeTo);
    QFETCH(bool, portAway);
    QFETCH(int, lostInRow);
    QFETCH(bool, reopened);
    QFETCH(bool, broken);
    const double end = step > 1e6 ? 20e6 : 7e6;
    AcquisitionTarget target;
    target.mName = QStringLiteral("AD 1");
    target.mMaxValue = 255;
    ScopeRun run;
    run.Reset({ScopeChannel::OfTarget(target, 0)});
    qint64 lost = 0;
    for (double t = 0.0; t <= end; t += step) {
        // The rows at both ends of the hole are kept, since the trace has to reach up to them.
        if (holeTo > holeFrom && t > holeFrom && t < holeTo)
            continue;
        // From 3 s on, the first lostInRow answers are lost and later ones are taken again.
        const bool taken = !(t >= 3e6 && lost < lostInRow);
        lost += taken ? 0 : 1;
        // The row's time is its answer's; a lost answer leaves the cycle's.
        run.AddRow({{taken, quint8(100)}}, {t});
        // The comparison of doubles is exact here, because the steps and hole starts are whole
        // microseconds that add up without rounding.
        if (portAway && t == holeFrom) {
            // The gap belongs to the last row before it, which has just been added, hence the
            // count less one. The marker goes to the same row.
            run.AddGap(run.RowCount() - 1);
            run.AddMarker({run.RowCount() - 1, ScopeMarker::cPortGap, ScopeMarker::PortGapNote(holeTo - holeFrom)});
        }
    }
    ScopeRun read;
    if (reopened) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("gap.csv"));
        // Both calls return the text of an error, so an empty string means that it worked.
        QCOMPARE(ScopeFile::Save(run, file), QString());
        QCOMPARE(ScopeFile::Read(file, {}, read), QString());
        // The gaps have to survive the file, otherwise the reopened trace would be drawn through a
        // port gap.
        QCOMPARE(read.Gaps(), run.Gaps());
    }
    const ScopeRun &drawn = reopened ? read : run;

    const int width = 700;
    ScopeView view;
    view.SetWindow(0.0, end);
    const ScopeView::RowTable rows = view.Rows(drawn, 0, 100);
    std::vector<ScopeColumn> scratch;
    QList<QPoint> points;
    QList<qsizetype> starts;
    // starts receives the places in points where a new piece of the line begins. Rasterize() needs
    // the same list, or it would join the pieces again.
    ScopeRaster::Trace(drawn.Samples(0), view.Columns(width), rows, scratch, points, ScopeView::TraceBreaks(drawn), &starts);
    QImage image(width, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    ScopeRaster::Rasterize(points, image, qRgb(0, 0, 0), ScopeRaster::Alarm{}, starts);
    // 7 s on 700 columns is 10 ms a column, so a hole from 2 s to 5 s lies between about columns
    // 200 and 500.
    const int fromX = int(std::floor(view.XOf(holeFrom, width)));
    const int toX = int(std::floor(view.XOf(holeTo, width)));
    for (int x = 0; x < width; ++x) {
        // The two edge columns are left out because they hold the samples on either side of the
        // hole.
        const bool inHole = holeTo > holeFrom && x > fromX && x < toX;
        const bool shown = image.pixel(x, rows[100]) != qRgb(255, 255, 255);
        // Works in both directions: a hole that breaks the trace must be empty, and any other
        // column must be drawn, so a break too many fails as well.
        QVERIFY2(shown == !(inHole && broken), qPrintable(QStringLiteral("column %1").arg(x)));
    }
}


// A fixed-pitch font: 7 px a character, lines 16 px high.
namespace {

// Takes the place of real font metrics, so the labels can be worked out by hand on any machine:
// "AD 0 > 4.50 V" has 13 characters and is 91 pixels wide.
int pitch(const QString &text)
{
    return 7 * int(text.size());
}

}

// Labels of markers that come close, crowd, or carry long notes: none covers another, none leaves
// the plot, and every marker's whole note is in exactly one label, in order.
void TestScopeCore::markerLabelsNeverOverprint_data()
{
    QTest::addColumn<QList<int>>("xs");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("drawn");
    const QString crossing = QStringLiteral("AD 0 > 4.50 V");
    QTest::newRow("far apart: one row") << QList<int>{10, 300} << QStringList{crossing, crossing} << 3 << QStringList{crossing, crossing};
    // The first label reaches from 100 to about 191 and would cover one starting at 104, so the
    // second goes one row down.
    QTest::newRow("a port gap beside a crossing: the next row")
        << QList<int>{100, 104} << QStringList{crossing, QStringLiteral("ポート断 12.3 s")} << 3
        << QStringList{crossing, QStringLiteral("ポート断 12.3 s")};
    // Two rows show a note and the third holds the count of the remaining four, 6 − 2.
    QTest::newRow("crowded: the rows, then one count")
        << QList<int>{100, 102, 104, 106, 108, 110} << QStringList(6, crossing) << 3 << QStringList{crossing, crossing, QStringLiteral("+4")};
    // A count covers the markers of its own crowd and not those further along: in two rows, each
    // crowd of three shows one note and +2.
    QTest::newRow("two crowds: a count each")
        << QList<int>{100, 102, 104, 400, 402, 404} << QStringList(6, crossing) << 2
        << QStringList{crossing, QStringLiteral("+2"), crossing, QStringLiteral("+2")};
    // 60 characters would need 420 pixels. The limit of 154 leaves room for 22, which are 21
    // letters and the ellipsis; the label then ends at about 254, before the next marker at 260.
    QTest::newRow("a long note: elided, the next one still shown")
        << QList<int>{100, 260} << QStringList{QString(60, u'x'), crossing} << 3 << QStringList{QString(21, u'x') + u'…', crossing};
    // From 595 the 91 pixels would run past 600, so the label has to start no further right than
    // about 509.
    QTest::newRow("at the right edge: moved inside") << QList<int>{595} << QStringList{crossing} << 3 << QStringList{crossing};
    QTest::newRow("one row: notes and counts share it")
        << QList<int>{100, 102, 104} << QStringList(3, crossing) << 1 << QStringList{crossing, QStringLiteral("+2")};
}

void TestScopeCore::markerLabelsNeverOverprint()
{
    QFETCH(QList<int>, xs);
    QFETCH(QStringList, notes);
    QFETCH(int, rows);
    QList<ScopeLayout::Marker> markers;
    for (qsizetype i = 0; i < xs.size(); ++i)
        markers.append({xs.at(i), notes.at(i)});
    // The numbers after rows are the line height, the widest a label may be and the width of the
    // plot.
    const QList<ScopeLayout::MarkerLabel> labels = ScopeLayout::MarkerLabels(markers, rows, 16, 154, 600, pitch);
    QStringList drawn;
    QStringList told;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QRect rect = labels.at(i).mRect;
        drawn << labels.at(i).mText;
        // A label carries the full notes of all markers it stands for, even when its text is
        // elided or just a count. Put together they must give the input again, which catches a
        // note lost, doubled or out of order.
        told << labels.at(i).mNotes;
        QCOMPARE(rect.width(), pitch(labels.at(i).mText));
        QVERIFY2(rect.left() >= 0 && rect.right() <= 600 && rect.bottom() < rows * 16, qPrintable(labels.at(i).mText));
        // Compares with the labels before it, so each pair is looked at once.
        for (qsizetype j = 0; j < i; ++j)
            QVERIFY2(!rect.intersects(labels.at(j).mRect), qPrintable(labels.at(i).mText + u'/' + labels.at(j).mText));
    }
    QTEST(drawn, "drawn");
    QCOMPARE(told, notes);
}

// Many channels make a band of columns no higher than allowed, read down each column; a legend
// that would be too wide keeps fewer columns.
void TestScopeCore::legendGoesIntoColumns_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<int>("columns");
    QTest::newRow("few lines: one column") << 3 << 600 << 100 << 1;
    // A height of 70 has room for 4 lines of 16, so 16 lines need 4 columns, and 4 × 100 + 3 × 10
    // = 430 fits the width.
    QTest::newRow("16 channels: four rows of four") << 16 << 600 << 70 << 4;
    // 130 / 16 leaves 8 lines to a column, and two columns are enough.
    QTest::newRow("16 channels: two columns suffice") << 16 << 600 << 130 << 2;
    // Two columns take 210 of the 250 pixels and three would take 320. Width comes before height:
    // the 8 lines in a column are 128 high, more than the 70 asked for.
    QTest::newRow("too narrow for more") << 16 << 250 << 70 << 2;
    QTest::newRow("too narrow for two") << 16 << 150 << 70 << 1;
}

void TestScopeCore::legendGoesIntoColumns()
{
    QFETCH(int, lines);
    QFETCH(int, maxWidth);
    QFETCH(int, maxHeight);
    const QList<QPoint> at = ScopeLayout::Columns(QList<int>(lines, 100), 16, 10, maxWidth, maxHeight);
    QCOMPARE(at.size(), qsizetype(lines));
    QList<int> lefts;
    // A new column starts at the top and 110 pixels further right, which is the line's width of
    // 100 plus the space of 10.
    for (qsizetype i = 0; i < at.size(); ++i) {
        if (!lefts.contains(at.at(i).x()))
            lefts << at.at(i).x();
        // Down a column, then the next: each line below the one before or at the top of a new column.
        if (i > 0)
            QVERIFY(at.at(i).y() == at.at(i - 1).y() + 16 || (at.at(i).y() == 0 && at.at(i).x() == at.at(i - 1).x() + 110));
    }
    QTEST(int(lefts.size()), "columns");
}

void TestScopeCore::liveLineWrapsWholePieces_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<QList<int>>("starts");
    QTest::newRow("fits: one row") << QList<int>{40, 50, 60} << 200 << QList<int>{0};
    // The pieces have 5 pixels between them: 40 + 5 + 50 + 5 + 60 = 160. One pixel less, in the
    // next row, sends the last piece to a second row.
    QTest::newRow("exactly fits") << QList<int>{40, 50, 60} << 160 << QList<int>{0};
    QTest::newRow("two rows") << QList<int>{40, 50, 60} << 159 << QList<int>{0, 2};
    // It is neither cut nor dropped, and the pieces before and after it get rows of their own.
    QTest::newRow("a piece wider than the row stands alone") << QList<int>{40, 300, 60} << 200 << QList<int>{0, 1, 2};
    // No pieces give no rows, not one empty row.
    QTest::newRow("nothing") << QList<int>{} << 200 << QList<int>{};
}

void TestScopeCore::liveLineWrapsWholePieces()
{
    QFETCH(QList<int>, widths);
    QFETCH(int, maxWidth);
    // The result lists the index of the first piece in each row; {0, 2} means that pieces 0 and 1
    // share the first row.
    QTEST(ScopeLayout::Rows(widths, 5, maxWidth), "starts");
}

// Runs without a GUI application. Drawing into a QImage works that way, but font metrics do not,
// so text widths come from pitch().
QTEST_GUILESS_MAIN(TestScopeCore)
#include "tst_scope_core.moc"

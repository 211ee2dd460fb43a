/*
 * Checks how a run's samples turn into what is shown and saved: formatted numbers, summary
 * figures, graph pictures, list rows and the tab-separated export file. The tests share one
 * engine, and each test that uses it calls Fill first, so nothing left by an earlier test counts.
 * Samples are written straight into the engine's data and read back through the code under test;
 * no acquisition is started. Pictures are judged pixel by pixel through small helpers, exported
 * files byte by byte. A list model built over samples already present needs Rebuild, while samples
 * that arrive one at a time are announced with AddResList.
 */
#include "acquisition/AcquisitionRun.h"
#include "link/Module1.h"
#include "platform/MicroClock.h"
#include "results/ExcelWritterExtension.h"
#include "results/NumberPattern.h"
#include "results/ResultGraph.h"
#include "results/ResultListModel.h"
#include "results/ResultStatistics.h"
#include "results/RunningStatistics.h"

#include <QFile>
#include <QIdentityProxyModel>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <unistd.h>

namespace {

using Values = QList<int>;
using Bars = QList<int>;

// Samples 1..n with the given values, one every 10 ms from the engine's start time.
void Fill(AcquisitionRun &engine, const Values &values)
{
    // The engine outlives a single test, so its old samples have to go before new ones are
    // numbered from 1.
    engine.mData.Clear();
    // Times are in microseconds. Sample n lies at 1000 + n * 10000, so sample 20000 comes 200 s
    // after the start, which the large export test counts on. The start is not zero, so a time
    // shown without subtracting it would come out wrong.
    engine.mStartTime = 1000.0;
    double time = engine.mStartTime;
    for (int v : values) {
        time += 10000.0;
        // The cast keeps the low eight bits, so values must lie in 0 to 255; 256 would be stored
        // as 0.
        engine.mData.Append(ADINDataClass(quint8(v), time));
    }
}

bool IsBlack(const QImage &picture, int x, int y)
{
    // Only opaque, pure black counts; a grey pixel is neither black here nor white in AllWhite.
    // The point must lie inside the picture.
    return picture.pixel(x, y) == qRgb(0, 0, 0);
}

int BlackCount(const QImage &picture)
{
    // Used to prove that a reference picture holds a graph at all, since two blank pictures would
    // agree with each other.
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += IsBlack(picture, x, y) ? 1 : 0;
    return count;
}

// Stricter than a BlackCount of zero, because a pixel of any other colour fails too. A picture
// without pixels gives true.
bool AllWhite(const QImage &picture)
{
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

// A black pixel of `of` that has no black pixel of `in` within one pixel in any direction.
QString StrayPixel(const QImage &of, const QImage &in)
{
    // The search goes one way only: black pixels of `in` that `of` lacks are not reported. A full
    // comparison therefore takes two calls with the pictures swapped.
    for (int y = 0; y < of.height(); ++y) {
        for (int x = 0; x < of.width(); ++x) {
            if (!IsBlack(of, x, y))
                continue;
            bool near = false;
            // Both loops stop at the first black neighbour. The valid() test comes before IsBlack
            // because the neighbours of an edge pixel can lie outside the picture.
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = in.valid(x + dx, y + dy) && IsBlack(in, x + dx, y + dy);
            if (!near)
                return QStringLiteral("(%1, %2)").arg(x).arg(y);
        }
    }
    // An empty text means that no stray pixel was found; the tests compare against QString().
    return {};
}

Values RandomValues(int n, int max, quint32 seed)
{
    // The same seed gives the same list on each run, so a failing row can be repeated.
    QRandomGenerator random(seed);
    Values values;
    values.reserve(n);
    // A random walk with jumps: flat stretches, slopes and spikes, as a real input gives.
    int v = max / 2;
    for (int i = 0; i < n; ++i) {
        // About one step in twenty jumps to any value from 0 to max; bounded() leaves out its
        // upper limit, hence max + 1. The other steps move by -3 to 3, as bounded(7) gives 0 to 6.
        // From 254 with max 255, a draw of 6 leads to 257, which the clamp brings back to 255.
        if (random.bounded(20) == 0)
            v = int(random.bounded(max + 1));
        else
            v = std::clamp(v + int(random.bounded(7)) - 3, 0, max);
        values.append(v);
    }
    return values;
}

}

// Qt Test calls each slot ending in _data before the test of the same name and runs that test once
// per row it added.
class TestResultCore : public QObject
{
    Q_OBJECT

private slots:
    void numberPattern_data();
    void numberPattern();
    void threePlacesAsThePattern();
    void statistics_data();
    void statistics();
    void lineGraphGeometry();
    void lineGraphFewSamplesIsWhite();
    void lineGraphColumnPath_data();
    void lineGraphColumnPath();
    void histogram_data();
    void histogram();
    void listRows();
    void listRowsFollowTheRun();
    void exportBytes_data();
    void exportBytes();
    void exportReplacesWholeFile();
    void exportToUnwritablePlace_data();
    void exportToUnwritablePlace();
    void suggestedName_data();
    void suggestedName();

private:
    // Constructed once for all tests. They set mStartTime and mData directly, so the clock passed
    // here does not decide any expected time.
    AcquisitionRun mEngine{Platform::microClock()};
};

void TestResultCore::numberPattern_data()
{
    // In a pattern, '#' shows a digit only when there is one to show, while '0' always fills its
    // place. That is why 0.5 is ".5" under "#.0" and 1 is "001" under "000".
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");

    QTest::newRow("#.0 12.34") << 12.34 << "#.0" << "12.3";
    QTest::newRow("#.0 below one") << 0.5 << "#.0" << ".5";
    QTest::newRow("#.0 zero") << 0.0 << "#.0" << ".0";
    QTest::newRow("#.0 rounds up") << 5.7735 << "#.0" << "5.8";
    // 0.25 is exact in binary, so this is a true tie: it goes to .3, where rounding half to even
    // would give .2.
    QTest::newRow("#.0 half away from zero") << 0.25 << "#.0" << ".3";
    QTest::newRow("#.0 carries into integer") << 9.96 << "#.0" << "10.0";
    QTest::newRow("#.0 negative") << -1.25 << "#.0" << "-1.3";
    QTest::newRow("#.0 negative below one") << -0.5 << "#.0" << "-.5";
    // The sign is dropped once the rounded digits are all zero, so no "-.0" appears.
    QTest::newRow("#.0 negative rounding to zero") << -0.04 << "#.0" << ".0";
    QTest::newRow("#.0 NaN") << std::numeric_limits<double>::quiet_NaN() << "#.0" << "--";
    QTest::newRow("#.0 infinity") << std::numeric_limits<double>::infinity() << "#.0" << "--";
    QTest::newRow("# rounds") << 12.6 << "#" << "13";
    // Another exact tie; rounding half to even would give 12.
    QTest::newRow("# half") << 12.5 << "#" << "13";
    // With no '0' in the pattern there is no place that must be filled, so a value that rounds to
    // zero leaves an empty text.
    QTest::newRow("# zero is empty") << 0.0 << "#" << "";
    QTest::newRow("# below half is empty") << 0.4 << "#" << "";
    QTest::newRow("#.000 seconds") << 0.0123 << "#.000" << ".012";
    QTest::newRow("#.000 one and a half") << 1.5 << "#.000" << "1.500";
    QTest::newRow("#.000 minute") << 62.25 << "#.000" << "62.250";
    QTest::newRow("#.000 half a millisecond") << 0.0005 << "#.000" << ".001";
    QTest::newRow("#.000 zero") << 0.0 << "#.000" << ".000";
    // In thousandths this value is 1e20, more than a 64-bit integer can hold, so the digits cannot
    // come from scaling into such an integer.
    QTest::newRow("#.000 large") << 1e17 << "#.000" << "100000000000000000.000";
    QTest::newRow("000 pads") << 1.0 << "000" << "001";
    QTest::newRow("000 two digits") << 42.0 << "000" << "042";
    QTest::newRow("000 grows") << 1000.0 << "000" << "1000";
    QTest::newRow("000 zero") << 0.0 << "000" << "000";
    // The minus sign stands in front of the padding and does not use up one of the three places.
    QTest::newRow("000 negative") << -7.0 << "000" << "-007";
}

void TestResultCore::numberPattern()
{
    QFETCH(double, value);
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QCOMPARE(NumberPattern::Format(value, pattern), text);
}

void TestResultCore::threePlacesAsThePattern()
{
    // The byte writer of the list rows gives the pattern's text, rounding and all.
    QList<double> values{0.0, 0.0005, 0.0004999, 0.0123, 1.5, 62.25, 999999.9995, 1e6, -0.0004, -1.25, 1e17,
                         std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    // The fixed seed keeps the 20000 extra values the same on each run. Dividing by 1 to 1000
    // gives them many different fractions, so rounding is tried far from the hand-picked cases.
    QRandomGenerator random(11);
    for (int i = 0; i < 20000; ++i)
        values << random.bounded(1e7) / double(1 + random.bounded(1000));
    for (double value : std::as_const(values)) {
        for (bool leadingZero : {false, true}) {
            // The starting "x" shows that the writer appends to what is there instead of replacing
            // it.
            QByteArray bytes("x");
            NumberPattern::AppendThreePlaces(bytes, value, leadingZero);
            // The flag only decides whether a zero before the point is written: 0.0123 becomes
            // "0.012" or ".012".
            const QString expected = NumberPattern::Format(value, leadingZero ? u"0.000" : u"#.000");
            QCOMPARE(bytes, "x" + expected.toLatin1());
        }
    }
}

void TestResultCore::statistics_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<QStringList>("texts");   // average, std error, min, max, count, sum

    // The second text is the standard error. The squared deviations 100, 0 and 100 sum to 200;
    // divided by n - 1 = 2 they give a deviation of 10, and 10 / √3 is 5.77, shown as ±5.8.
    QTest::newRow("10 20 30") << Values{10, 20, 30} << QStringList{"20.0", "±5.8", "10", "30", "3", "60"};
    // Without samples there is no mean or extreme to show, but the count and the sum are still
    // real zeros.
    QTest::newRow("no samples") << Values{} << QStringList{"--", "--", "--", "--", "0", "0"};
    // One sample has a mean but no spread, because n - 1 would be zero; the error is shown as
    // missing and not as 0.
    QTest::newRow("one sample") << Values{42} << QStringList{"42.0", "--", "42", "42", "1", "42"};
    QTest::newRow("two equal") << Values{7, 7} << QStringList{"7.0", "±.0", "7", "7", "2", "14"};
    QTest::newRow("mean below one") << Values{0, 1} << QStringList{".5", "±.5", "0", "1", "2", "1"};
    QTest::newRow("full range") << Values{0, 255} << QStringList{"127.5", "±127.5", "0", "255", "2", "255"};
}

void TestResultCore::statistics()
{
    QFETCH(Values, values);
    QFETCH(QStringList, texts);
    Fill(mEngine, values);
    // Both ways of computing go through the same list of texts, in the column order of the table.
    const auto textsOf = [](const ResultStatistics &stats) {
        return QStringList{stats.AverageText(), stats.StdDivText(), stats.MinText(),
                           stats.MaxText(),     stats.CountText(),  stats.SumText()};
    };
    QCOMPARE(textsOf(ResultStatistics::Compute(mEngine.mData)), texts);
    // A run that keeps no samples counts the values on the way and gives the same summary.
    RunningStatistics running;
    for (const auto v : values)
        running.Add(quint8(v));
    QCOMPARE(textsOf(running.Statistics()), texts);
}

void TestResultCore::lineGraphGeometry()
{
    QImage picture;

    // Two samples 0 and 255: from the bottom left corner to the top row at x 128.
    Fill(mEngine, {0, 255});
    // The picture is still null here; drawing gives it its size of 256 by 256. Sample i of n
    // stands at x = i * 256 / n, so two samples lie at 0 and 128. Value 0 is on row 255 and the
    // full scale on row 0.
    ResultGraph::DrawLineGraph(picture, mEngine.mData, 255);
    QCOMPARE(picture.size(), QSize(256, 256));
    QVERIFY(IsBlack(picture, 0, 255));
    QVERIFY(IsBlack(picture, 128, 0));
    // The middle of the line falls between rows 127 and 128, so either may be the black one.
    QVERIFY(IsBlack(picture, 64, 127) || IsBlack(picture, 64, 128));
    // The line ends at the last sample; nothing may be drawn to the right of x 128.
    for (int y = 0; y < 256; ++y)
        for (int x = 129; x < 256; ++x)
            QVERIFY2(!IsBlack(picture, x, y), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));

    // A one-bit input: the low state lies on the bottom row, visible; the high state on the top.
    Fill(mEngine, {0, 1, 1, 0});
    // With a full scale of 1, the value 1 reaches the top row. The four samples stand at x 0, 64,
    // 128 and 192.
    ResultGraph::DrawLineGraph(picture, mEngine.mData, 1);
    QVERIFY(IsBlack(picture, 0, 255));
    QVERIFY(IsBlack(picture, 64, 0));
    // Between x 64 and 128 both samples are high, so the line runs flat along the top.
    QVERIFY(IsBlack(picture, 100, 0));
    QVERIFY(IsBlack(picture, 192, 255));
    QVERIFY(!IsBlack(picture, 100, 255));
    QVERIFY(!IsBlack(picture, 250, 0));
}

void TestResultCore::lineGraphFewSamplesIsWhite()
{
    QImage picture;
    // A real graph comes first, so that each stale picture below starts with black pixels that the
    // next drawing has to remove.
    Fill(mEngine, {0, 255, 0});
    ResultGraph::DrawLineGraph(picture, mEngine.mData, 255);
    QVERIFY(!AllWhite(picture));

    // Fewer than two samples make no line segment. The call must still clear the picture and not
    // return early with the old graph in it.
    for (const Values &values : {Values{}, Values{200}}) {
        QImage stale = picture;
        Fill(mEngine, values);
        ResultGraph::DrawLineGraph(stale, mEngine.mData, 255);
        QVERIFY(AllWhite(stale));
    }
}

void TestResultCore::lineGraphColumnPath_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<int>("maxValue");
    // Up to 256 samples, one per pixel column at most, both drawings must match exactly. Beyond
    // that several samples share a column and the test allows a distance of one pixel.
    QTest::addColumn<bool>("exact");

    for (int n : {2, 3, 17, 100, 255, 256})
        QTest::addRow("random %d", n) << RandomValues(n, 255, quint32(n)) << 255 << true;
    QTest::newRow("one-bit 200") << RandomValues(200, 1, 7) << 1 << true;
    // 257 is the first count with more samples than columns, right beside the exact 256 above.
    for (int n : {257, 300, 1000, 12345, 100000})
        QTest::addRow("random %d", n) << RandomValues(n, 255, quint32(n)) << 255 << false;
    QTest::newRow("one-bit 5000") << RandomValues(5000, 1, 9) << 1 << false;

    Values spikes;
    // Some twelve samples fall into each column and they alternate between the extremes, so every
    // column the graph covers has to span the full height.
    for (int i = 0; i < 3000; ++i)
        spikes.append(i % 2 == 0 ? 0 : 255);
    QTest::newRow("alternating extremes 3000") << spikes << 255 << false;
    // Round brackets give 100000 copies of 77; braces would make a list of the two numbers.
    QTest::newRow("flat 100000") << Values(100000, 77) << 255 << false;
}

void TestResultCore::lineGraphColumnPath()
{
    QFETCH(Values, values);
    QFETCH(int, maxValue);
    QFETCH(bool, exact);
    Fill(mEngine, values);

    QImage plain;
    QImage fast;
    // The plain drawing is the reference that the normal one is measured against.
    ResultGraph::DrawLineGraphPlain(plain, mEngine.mData, maxValue);
    ResultGraph::DrawLineGraph(fast, mEngine.mData, maxValue);
    QVERIFY(BlackCount(plain) > 0);
    if (exact) {
        QCOMPARE(fast, plain);
    } else {
        // The first call finds pixels the fast drawing has added, the second finds pixels it has
        // missed.
        QCOMPARE(StrayPixel(fast, plain), QString());
        QCOMPARE(StrayPixel(plain, fast), QString());
    }
}

void TestResultCore::histogram_data()
{
    QTest::addColumn<Values>("values");
    // The bin count is 256 >> divIndex: index 3 gives 32 bins of 8 values, index 7 gives 2 bins of
    // 128, index 0 one bin per value.
    QTest::addColumn<int>("divIndex");
    QTest::addColumn<int>("histMax");
    QTest::addColumn<Bars>("bars");   // canvas height of each bin's bar, in pixels

    // 17 / 8 is bin 2. Its count of 8 is above the expected full scale of 6, so the bar is cut off
    // at the picture's height of 256.
    Bars eightOf17(32, 0);
    eightOf17[2] = 256;
    QTest::newRow("32 bins, eight of 17") << Values(8, 17) << 3 << 6 << eightOf17;

    Bars two(32, 0);
    // 0 falls into bin 0 and 200 / 8 into bin 25. With a full scale of 1, a single sample fills
    // the height.
    two[0] = 256;
    two[25] = 256;
    QTest::newRow("32 bins, two samples") << Values{0, 200} << 3 << 1 << two;

    Bars one(32, 0);
    one[2] = 256;
    QTest::newRow("32 bins, one sample") << Values{17} << 3 << 1 << one;

    // The full scale is 0 here, and the picture must come out without bars.
    QTest::newRow("no samples") << Values{} << 3 << 0 << Bars(32, 0);

    // Counts 1, 2, 0, 1 over a full scale of 3: a third and two thirds of the height.
    QTest::newRow("4 bins") << Values{10, 70, 70, 200} << 6 << 3 << Bars{85, 171, 0, 85};
    // Counts 2 and 4 over a full scale of 4.
    QTest::newRow("2 bins") << Values{0, 127, 128, 255, 255, 255} << 7 << 4 << Bars{128, 256};

    Bars fine(256, 0);
    fine[0] = 256;
    fine[255] = 256;
    QTest::newRow("256 bins") << Values{0, 255} << 0 << 1 << fine;
}

void TestResultCore::histogram()
{
    QFETCH(Values, values);
    QFETCH(int, divIndex);
    QFETCH(int, histMax);
    QFETCH(Bars, bars);
    Fill(mEngine, values);

    QImage picture = ResultGraph::NewPicture();
    picture.fill(Qt::black);   // a previous picture must not show through
    QCOMPARE(ResultGraph::DrawHistogram(picture, mEngine.mData, divIndex), histMax);
    QCOMPARE(ResultGraph::HistBins(divIndex), bars.size());

    // The bin count is a power of two up to 256, so the columns divide the width without a
    // remainder.
    const int columnWidth = 256 / int(bars.size());
    for (int x = 0; x < 256; ++x) {
        const int height = bars[x / columnWidth];
        for (int y = 0; y < 256; ++y) {
            // Bars stand on the bottom row: a height of 85 covers rows 171 to 255. Comparing the
            // two truths for inequality catches missing pixels and stray ones alike.
            if (IsBlack(picture, x, y) != (y >= 256 - height))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
        }
    }
}

void TestResultCore::listRows()
{
    Fill(mEngine, {});
    // The start is moved to 5 s, and the times below are offsets from it: 12300 µs must show as
    // .012.
    mEngine.mStartTime = 5e6;
    mEngine.mData.Append(ADINDataClass(10, 5e6 + 12300.0));
    mEngine.mData.Append(ADINDataClass(255, 5e6 + 1500000.0));
    mEngine.mData.Append(ADINDataClass(0, 5e6 + 62250000.0));

    ResultListModel model(mEngine);
    QCOMPARE(model.columnCount(), int(ResultListModel::cColumnCount));
    QCOMPARE(model.columnCount(), 4);
    QStringList headings;
    for (int c = 0; c < model.columnCount(); ++c)
        headings << model.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headings, (QStringList{"#", "Dec", "Hex", "Time (s)"}));

    // The samples were appended without telling the model, so it has to take them in from the
    // engine first.
    model.Rebuild();
    QCOMPARE(model.rowCount(), 3);
    auto row = [&model](int r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << model.data(model.index(r, c)).toString();
        return cells;
    };
    // Model row r shows sample r + 1, and the hex text always has two digits.
    QCOMPARE(row(0), (QStringList{"1", "10", "0A", ".012"}));
    QCOMPARE(row(1), (QStringList{"2", "255", "FF", "1.500"}));
    QCOMPARE(row(2), (QStringList{"3", "0", "00", "62.250"}));
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
}

void TestResultCore::listRowsFollowTheRun()
{
    Fill(mEngine, {});
    ResultListModel model(mEngine);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    for (int i = 1; i <= 3; ++i) {
        // The sample must be in the engine before AddResList names it, because the model reads it
        // from there.
        mEngine.mData.Append(ADINDataClass(quint8(i), mEngine.mStartTime + i));
        model.AddResList(i);
        QCOMPARE(model.rowCount(), i);
        QCOMPARE(inserted.size(), i);
        // Arguments 1 and 2 of rowsInserted are the first and last new row: one row for each
        // sample, with sample i in row i - 1.
        QCOMPARE(inserted.last().at(1).toInt(), i - 1);
        QCOMPARE(inserted.last().at(2).toInt(), i - 1);
    }
    // A repeated or absent sample adds nothing.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("sample 3"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("sample 9"));
    model.AddResList(3);
    model.AddResList(9);
    QCOMPARE(model.rowCount(), 3);
    // Growing row by row must not reset the model, as that would cost an attached view its
    // selection and scroll position.
    QCOMPARE(reset.size(), 0);

    // A new run: no rows, the samples themselves are gone too; rows never outlive their samples.
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
    // The rows were removed first, so at no moment does a row point at a sample that is gone.
    mEngine.mData.Clear();
    mEngine.mData.Append(ADINDataClass(99, mEngine.mStartTime));
    model.AddResList(1);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, ResultListModel::cColumnDec)).toString(), QStringLiteral("99"));
    // Row 5 does not exist; the answer is an empty text, not a read beyond the samples.
    QCOMPARE(model.data(model.index(5, ResultListModel::cColumnDec)).toString(), QString());

    mEngine.mData.Append(ADINDataClass(1, mEngine.mStartTime));
    model.Rebuild();
    QCOMPARE(model.rowCount(), 2);
    // One reset came from Clear and one from Rebuild.
    QCOMPARE(reset.size(), 2);
}

void TestResultCore::exportBytes_data()
{
    QTest::addColumn<bool>("withSample");
    QTest::addColumn<QByteArray>("bytes");

    // A tab follows each field, the last one included, and a lone CR ends the row. That makes 2 +
    // 4 + 4 + 9 + 1 = 20 bytes.
    const QByteArray heading("#\tDec\tHex\tTime (s)\t\r");
    QTest::newRow("empty list") << false << heading;
    QTest::newRow("one sample") << true << heading + QByteArray("1\t10\t0A\t.012\t\r");
}

void TestResultCore::exportBytes()
{
    QFETCH(bool, withSample);
    QFETCH(QByteArray, bytes);
    Fill(mEngine, {});
    if (withSample)
        mEngine.mData.Append(ADINDataClass(10, mEngine.mStartTime + 12300.0));
    ResultListModel model(mEngine);
    model.Rebuild();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("AD 0 001.xls"));
    // The save functions return an empty text on success and a reason for the user otherwise.
    QCOMPARE(ExcelWritterExtension::saveAsExcelFile(model, file), QString());
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray got = written.readAll();
    QCOMPARE(got, bytes);
    QVERIFY(!got.contains('\n'));
    if (!withSample)
        QCOMPARE(got.size(), 20);
}

void TestResultCore::exportReplacesWholeFile()
{
    // Many rows pass through several write blocks; a longer old file leaves no tail behind.
    Fill(mEngine, RandomValues(20000, 255, 3));
    ResultListModel model(mEngine);
    model.Rebuild();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("run.xls"));
    {
        // The old file has 2,000,000 bytes while 20000 rows of at most 22 bytes need far less. The
        // inner block closes it before the export.
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(2'000'000, 'x'));
    }
    QCOMPARE(ExcelWritterExtension::saveAsExcelFile(model, file), QString());

    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Splitting on CR gives the heading, the 20000 rows and one empty piece behind the final CR.
    const QList<QByteArray> lines = written.readAll().split('\r');
    QCOMPARE(lines.size(), 20000 + 2);   // heading, rows, and nothing after the last CR
    QCOMPARE(lines.last(), QByteArray());
    // The heading is piece 0, so piece n holds sample n.
    QCOMPARE(lines.at(20000), QByteArray("20000\t") + QByteArray::number(mEngine.mData[20000].mValue) + "\t"
                                  + Module1::HexStr(mEngine.mData[20000].mValueBytes()).toLatin1() + "\t200.000\t");
    // The list's own row writer gives the same bytes as the cell by cell way of any other model.
    written.seek(0);
    const QByteArray direct = written.readAll();
    // The proxy shows the same cells but is not a ResultListModel, so the writer has to ask it for
    // each cell.
    QIdentityProxyModel proxy;
    proxy.setSourceModel(&model);
    const QString viaCells = dir.filePath(QStringLiteral("cells.xls"));
    QCOMPARE(ExcelWritterExtension::saveAsExcelFile(proxy, viaCells), QString());
    QFile cells(viaCells);
    QVERIFY(cells.open(QIODevice::ReadOnly));
    QCOMPARE(cells.readAll(), direct);

    // An empty file name writes nothing.
    QCOMPARE(ExcelWritterExtension::saveAsExcelFile(model, QString()), QString());
}

void TestResultCore::exportToUnwritablePlace_data()
{
    QTest::addColumn<QString>("place");   // relative to a fresh temporary folder
    QTest::addColumn<bool>("needsNonRoot");

    QTest::newRow("missing folder") << "no such folder/run.xls" << false;
    QTest::newRow("a folder of that name") << "taken.xls" << false;
    QTest::newRow("read-only folder") << "locked/run.xls" << true;
}

void TestResultCore::exportToUnwritablePlace()
{
    QFETCH(QString, place);
    QFETCH(bool, needsNonRoot);
    // Root can write into the locked folder, so the save would succeed and the row would prove
    // nothing.
    if (needsNonRoot && ::geteuid() == 0)
        QSKIP("file permissions do not bind the superuser");

    QTemporaryDir dir;
    // A folder that already has the wanted name cannot be replaced by a file.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.xls")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    const QString lockedFile = dir.filePath(QStringLiteral("locked/run.xls"));
    {
        QFile old(lockedFile);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const QString lockedFolder = dir.filePath(QStringLiteral("locked"));
    // Without write permission on the folder, no entry in it can be created or renamed, which also
    // rules out a temporary file beside the target.
    QVERIFY(QFile::setPermissions(lockedFolder, QFile::ReadOwner | QFile::ExeOwner));
    // The temporary folder can only be removed once its parts are writable again.
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(lockedFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(lockedFile, QFile::ReadOwner | QFile::WriteOwner);
    });
    // Set after the guard exists, so the permissions are restored even when a later check ends the
    // test early.
    QVERIFY(QFile::setPermissions(lockedFile, QFile::ReadOwner));

    Fill(mEngine, {1, 2, 3});
    ResultListModel model(mEngine);
    model.Rebuild();
    const QString reason = ExcelWritterExtension::saveAsExcelFile(model, dir.filePath(place));
    QVERIFY(!reason.isEmpty());
    // Japanese: the reason starts with a kana or kanji.
    QVERIFY2(reason.at(0).unicode() >= 0x3000, qPrintable(reason));

    // Checked for each row: a failed save leaves the existing file as it was.
    QFile old(lockedFile);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
}

void TestResultCore::suggestedName_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("name");

    QTest::newRow("first") << "AD 0" << 1 << "AD 0 001.xls";
    QTest::newRow("second") << "AD 0" << 2 << "AD 0 002.xls";
    QTest::newRow("thousandth") << "AD 0" << 1000 << "AD 0 1000.xls";
    // With no target the separating blank stays at the front of the name.
    QTest::newRow("no run stopped yet") << "" << 1 << " 001.xls";
}

void TestResultCore::suggestedName()
{
    QFETCH(QString, target);
    QFETCH(int, count);
    QFETCH(QString, name);
    QCOMPARE(ExcelWritterExtension::SuggestedName(target, count), name);
}

// A core application without a window system is enough, since pictures are QImage objects and the
// models are asked directly.
QTEST_GUILESS_MAIN(TestResultCore)
#include "tst_resultcore.moc"

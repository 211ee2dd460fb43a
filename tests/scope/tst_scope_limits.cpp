// A channel's limits: which samples cross them, out and back in, and the notes of the markers
// those crossings become, in the scope and in the recorder alike.

#include "acquisition/AcquisitionSettings.h"
#include "scope/LimitWatch.h"

#include <QTest>

#include <cmath>
#include <optional>

namespace {

// Absent limits are NaN in the table.
std::optional<double> limit(double value)
{
    // NaN compares unequal even to itself, so only isnan can tell an absent limit from a real one;
    // 0.0 stays a limit like any other number.
    return std::isnan(value) ? std::nullopt : std::optional<double>(value);
}

}

// Each table row sets up one "AD 0" channel with its own scale, unit and limits, feeds raw samples
// to a fresh LimitWatch one cycle at a time, and compares the notes and the final outside state.
// Limits are held against the converted value, not the raw byte.
class TestScopeLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crossings_data();
    void crossings();
};

void TestScopeLimits::crossings_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    // Raw bytes in turn; -1 is a lost answer.
    QTest::addColumn<QList<int>>("samples");
    // The note of each sample's crossing, empty where it crosses nothing.
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<bool>("outsideAtTheEnd");

    // × 0.5 V: raw 2 is the low limit 1 V, raw 9 the high limit 4.5 V.
    const double none = NAN;
    const QString out = QStringLiteral("AD 0 > 4.50 V");
    const QString backFromAbove = QStringLiteral("AD 0 ≤ 4.50 V");
    const QString under = QStringLiteral("AD 0 < 1.00 V");
    const QString backFromBelow = QStringLiteral("AD 0 ≥ 1.00 V");
    const QString v = QStringLiteral("V");
    QTest::newRow("inside") << 0.5 << v << 1.0 << 4.5 << QList<int>{5, 6, 3} << QStringList{{}, {}, {}} << false;
    QTest::newRow("crossing out") << 0.5 << v << 1.0 << 4.5 << QList<int>{5, 10} << QStringList{{}, out} << true;
    QTest::newRow("staying out") << 0.5 << v << 1.0 << 4.5 << QList<int>{10, 12, 11} << QStringList{out, {}, {}} << true;
    QTest::newRow("back in") << 0.5 << v << 1.0 << 4.5 << QList<int>{10, 8} << QStringList{out, backFromAbove} << false;
    // A value equal to a limit is inside: 9 × 0.5 is 4.5 V and 2 × 0.5 is 1.0 V, and neither gives
    // a note.
    QTest::newRow("exactly at a limit") << 0.5 << v << 1.0 << 4.5 << QList<int>{9, 2, 9} << QStringList{{}, {}, {}} << false;
    QTest::newRow("below and back") << 0.5 << v << 1.0 << 4.5 << QList<int>{1, 2} << QStringList{under, backFromBelow} << false;
    // 5.0 V, then 0.5 V, then 2.5 V. The jump from one side to the other is a single crossing,
    // noted for the limit it went past; no return from above is noted on the way.
    QTest::newRow("above to below at once") << 0.5 << v << 1.0 << 4.5 << QList<int>{10, 1, 5}
                                            << QStringList{out, under, backFromBelow} << false;
    // The lost answer leaves the channel outside, so the 4.0 V after it still counts as coming
    // back from above.
    QTest::newRow("a lost answer crosses nothing") << 0.5 << v << 1.0 << 4.5 << QList<int>{10, -1, 8}
                                                   << QStringList{out, {}, backFromAbove} << false;
    QTest::newRow("only low") << 0.5 << v << 1.0 << none << QList<int>{255, 1, 255} << QStringList{{}, under, backFromBelow} << false;
    QTest::newRow("only high") << 0.5 << v << none << 4.5 << QList<int>{0, 10} << QStringList{{}, out} << true;
    QTest::newRow("no limits") << 0.5 << v << none << none << QList<int>{0, 255} << QStringList{{}, {}} << false;
    // With no unit and a scale of 1 the note gives the limit as a plain 200, without decimals.
    QTest::newRow("raw bytes, no conversion") << 1.0 << QString() << none << 200.0 << QList<int>{200, 201}
                                              << QStringList{{}, QStringLiteral("AD 0 > 200")} << true;
    // The scale turns the direction round: raw 9 is −4.5 V, on the limit, and the higher raw 10 is
    // −5.0 V, below it.
    QTest::newRow("a negative scale") << -0.5 << v << -4.5 << none << QList<int>{9, 10}
                                      << QStringList{{}, QStringLiteral("AD 0 < -4.50 V")} << true;
}

void TestScopeLimits::crossings()
{
    QFETCH(double, scale);
    QFETCH(QString, unit);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(QList<int>, samples);
    QFETCH(QStringList, notes);

    AcquisitionTarget target;
    QVERIFY(AcquisitionSettings::TargetOfName(QStringLiteral("AD 0"), QString(), target));
    ScopeChannel channel = ScopeChannel::OfTarget(target, 0);
    channel.mScale = scale;
    channel.mUnit = unit;
    channel.mLow = limit(low);
    channel.mHigh = limit(high);
    LimitWatch watch;
    watch.Reset({channel});
    QStringList said;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const int raw = samples.at(i);
        // The first field says whether an answer came. The max keeps −1 from wrapping to 255 in
        // the quint8.
        const AcquisitionCycle cycle{quint32(i + 1), 0.0, {{raw >= 0, quint8(std::max(raw, 0)), 0.0}}};
        const QList<LimitCrossing> crossings = watch.Take(cycle);
        QVERIFY(crossings.size() <= 1);
        // A sample without a crossing adds an empty string, so the list stays in step with the
        // samples and a note at the wrong one fails.
        said << (crossings.isEmpty() ? QString() : crossings.first().mNote);
    }
    QCOMPARE(said, notes);
    QTEST(watch.IsOutside(0), "outsideAtTheEnd");
}

QTEST_GUILESS_MAIN(TestScopeLimits)
#include "tst_scope_limits.moc"

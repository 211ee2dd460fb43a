// The resync's timing on a line whose answers come when the test says: how far apart its bytes
// go out, and how long the line must stay quiet before the command that waits may follow.

#include "link/AnswerTimeout.h"
#include "link/LineResync.h"
#include "link/TransSepaWindow.h"

#include <QList>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double cMs = 1000.0;
constexpr double cSettleMicros = TransSepaWindow::cSettleMicros;
// The stall limit before the line's pace is known, kept after it for a line that answers fast.
constexpr double cStallMicros = TransSepaWindow::cStallFloorMicros;
// How long a fast line's answer may take once learnt.
constexpr double cLearntLostMicros = AnswerTimeout::cFloorMicros;

// A line on a hand clock. Each byte of the sequence is answered after its entry in mAnswerMs, in
// the order sent, or never (below 0). The resync's looks run when it asked for them.
class FakeLine final : public LineResync::Line
{
public:
    qint64 Unanswered() const override { return mUnanswered; }
    qint64 LateOwed() const override { return mLateOwed; }
    double LastInputMicros() const override { return mLastIn; }
    double LastOutputMicros() const override { return mLastOut; }
    bool TimesLearnt() const override { return mLearnt; }
    double LostMicros() const override { return mLearnt ? cLearntLostMicros : AnswerTimeout::cCeilingMicros; }
    double StallLimitMicros() const override { return cStallMicros; }
    void WriteResyncByte(const QByteArray &) override
    {
        ++mUnanswered;
        mLastOut = mNow;
        mWrites << mNow;
        const qsizetype index = mWrites.size() - 1;
        const double after = index < mAnswerMs.size() ? mAnswerMs.at(index) : -1.0;
        if (after >= 0.0) {
            // The line keeps order: no answer overtakes an earlier one.
            const double arrives = std::max(mNow + after * cMs, mArrivals.isEmpty() ? 0.0 : mArrivals.last());
            mArrivals << arrives;
        }
    }
    void AimCheck(double dueMicros) override { mDue = dueMicros; }
    void ResyncEnded(bool longQuiet, std::optional<LineResync::Command>) override
    {
        mEnded = true;
        mCountedLost = longQuiet;
        mEndedAt = mNow;
    }
    void ResyncGaveUp() override {}

    // Lets the clock run until the resync is over: an answer when it comes (it paces the
    // sequence), the resync's look when it is due, on a whole microsecond as a timer would.
    void Run(LineResync &resync)
    {
        for (int step = 0; step < 1000 && resync.Running(); ++step) {
            if (!mArrivals.isEmpty() && mArrivals.front() <= mDue) {
                mNow = mArrivals.takeFirst();
                --mUnanswered;
                mLastIn = mNow;
                resync.Answered();
            } else {
                mNow = std::max(mNow, std::ceil(mDue));
            }
            resync.ResyncCheck(mNow);
        }
    }

    bool mLearnt = true;
    QList<double> mAnswerMs;
    qint64 mUnanswered = 0;
    qint64 mLateOwed = 0;
    // Started well after the last byte heard.
    double mNow = 1000.0 * cMs;
    double mLastIn = 0.0;
    double mLastOut = 0.0;
    double mDue = 0.0;
    QList<double> mWrites;
    QList<double> mArrivals;
    bool mEnded = false;
    bool mCountedLost = false;
    double mEndedAt = 0.0;
};

}

class TestLineResync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The quiet after the sequence is long enough for every answer still owed to come or to be
    // told apart, and for a board that may have forgotten part of it during a pause to hold
    // nothing, before the next command goes out.
    void quietBeforeTheNextCommand_data()
    {
        QTest::addColumn<bool>("learnt");
        QTest::addColumn<QList<double>>("answerMs");
        QTest::addColumn<qint64>("lateOwed");
        QTest::addColumn<bool>("showsLate");
        QTest::addColumn<double>("quietMs");
        QTest::addColumn<bool>("countedLost");
        const QList<double> prompt{2.0, 2.0, 2.0};
        const QList<double> lastLost{2.0, 2.0, -1.0};
        const double settle = cSettleMicros / cMs;
        const double longQuiet = LineResync::cLongQuietFloorMicros / cMs;
        QTest::newRow("every answer in") << true << prompt << qint64(0) << false << settle << false;
        QTest::newRow("an answer missing, the next read's echoes show it")
            << true << lastLost << qint64(0) << true << cLearntLostMicros / cMs << false;
        QTest::newRow("an answer missing, nothing shows it") << true << lastLost << qint64(0) << false << longQuiet << true;
        QTest::newRow("late answers from before, nothing shows them")
            << true << prompt << qint64(1) << false << longQuiet << true;
        // More bytes would only queue behind a held-up line's answers.
        QTest::newRow("nothing heard since the resync began, even on an echoing board")
            << true << QList<double>{-1.0, -1.0, -1.0} << qint64(0) << true << LineResync::cResyncLostMicros / cMs
            << true;
        QTest::newRow("a slow line not yet learnt, paused past the stall limit: the board may have forgotten")
            << false << QList<double>{100.0, 100.0, 100.0} << qint64(0) << false << LineResync::cResyncQuietMicros / cMs
            << false;
        QTest::newRow("a line not yet learnt, within the stall limit")
            << false << QList<double>{30.0, 30.0, 30.0} << qint64(0) << false << settle << false;
    }
    void quietBeforeTheNextCommand()
    {
        QFETCH(bool, learnt);
        QFETCH(QList<double>, answerMs);
        QFETCH(qint64, lateOwed);
        QFETCH(bool, showsLate);
        QFETCH(double, quietMs);
        QFETCH(bool, countedLost);
        FakeLine line;
        line.mLearnt = learnt;
        line.mAnswerMs = answerMs;
        line.mLateOwed = lateOwed;
        LineResync resync(line, cSettleMicros);
        resync.Wait({QByteArrayLiteral("SRAM_READ"), {}, 0x0140}, showsLate);
        resync.StartSending(line.mNow, QByteArray::fromHex("E2F7E2"));
        line.Run(resync);
        QVERIFY(line.mEnded);
        QCOMPARE(line.mWrites.size(), 3);
        const double quiet = line.mEndedAt - std::max(line.mLastIn, line.mLastOut);
        QVERIFY2(std::abs(quiet - quietMs * cMs) <= 1.0, qPrintable(QString::number(quiet / cMs)));
        QCOMPARE(line.mCountedLost, countedLost);
    }

    // The next byte follows the answer to the last at once; without one, a line that has taught
    // its times gets it inside the stall limit, so that the board does not forget the sequence
    // part-way, and a line that has not gets the time a slow line's answer takes.
    void paceBetweenBytes_data()
    {
        QTest::addColumn<bool>("learnt");
        QTest::addColumn<QList<double>>("answerMs");
        QTest::addColumn<double>("atLeastMs");
        QTest::addColumn<double>("belowMs");
        const QList<double> lost{-1.0, -1.0, -1.0};
        QTest::newRow("answered") << true << QList<double>{1.0, 1.0, 1.0} << 1.0 << 1.5;
        QTest::newRow("answers lost") << true << lost << 0.0 << cStallMicros / cMs;
        QTest::newRow("answers lost, nothing learnt yet")
            << false << lost << LineResync::cResyncFirstPaceMicros / cMs << std::numeric_limits<double>::infinity();
    }
    void paceBetweenBytes()
    {
        QFETCH(bool, learnt);
        QFETCH(QList<double>, answerMs);
        QFETCH(double, atLeastMs);
        QFETCH(double, belowMs);
        FakeLine line;
        line.mLearnt = learnt;
        line.mAnswerMs = answerMs;
        LineResync resync(line, cSettleMicros);
        resync.StartSending(line.mNow, QByteArray::fromHex("E2F7E2"));
        line.Run(resync);
        QCOMPARE(line.mWrites.size(), 3);
        for (qsizetype i = 1; i < line.mWrites.size(); ++i) {
            const double gap = line.mWrites.at(i) - line.mWrites.at(i - 1);
            QVERIFY2(gap >= atLeastMs * cMs && gap < belowMs * cMs, qPrintable(QString::number(gap / cMs)));
        }
    }
};

QTEST_GUILESS_MAIN(TestLineResync)
#include "tst_line_resync.moc"

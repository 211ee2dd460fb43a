/*
 * Tests the label fitting and the background file work with real widgets. FileWork::Run blocks its
 * caller until the work is done but keeps the event loop turning, so each work test starts a
 * QTimer beforehand and uses it to look at the progress dialog, or press its button, from inside
 * that call. The work itself runs on another thread and reports through the WorkProgress it shares
 * with the test. Waiting loops in the work have a deadline, so a missing dialog ends in a failed
 * check instead of a hang.
 */
#include "platform/FileWork.h"
#include "platform/FitLabel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

// Far longer than the dialog takes to show on a busy machine.
constexpr int cWorkWaitMs = 20000;

// The modal progress dialog, once it is up.
QProgressDialog *shownDialog()
{
    // With no modal widget, or one of another type, the cast gives null, so callers need only one
    // check.
    auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

}

// What the windows share: labels that fit their text, file work off the window's thread.
class TestPlatformUi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labelShowsTheWholeText_data();
    void labelShowsTheWholeText();
    void shortWorkShowsNothing();
    void longWorkShowsProgressAndKeepsTheLoopGoing();
    void cancelStopsTheWorkAndWaitsForIt();
};

void TestPlatformUi::labelShowsTheWholeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("smaller");
    QTest::newRow("fits") << QStringLiteral("255") << false;
    QTest::newRow("sum of 200,000 samples of 255") << QStringLiteral("51000000") << true;
    QTest::newRow("sum of ten million samples") << QStringLiteral("2550000000") << true;
}

void TestPlatformUi::labelShowsTheWholeText()
{
    QFETCH(QString, text);
    QFETCH(bool, smaller);
    QWidget window;
    QLabel label(&window);
    label.setGeometry(170, 250, 50, 20);
    // Taken before the first SetText, which may shrink the font.
    const qreal own = label.font().pointSizeF();

    FitLabel::SetText(label, text);
    QCOMPARE(label.text(), text);
    QVERIFY(QFontMetricsF(label.font()).horizontalAdvance(text) <= label.contentsRect().width());
    // Checked both ways: a text that fits must keep its size, not just end up narrow enough.
    QCOMPARE(label.font().pointSizeF() < own, smaller);
    // A short text afterwards has the label's own size again.
    FitLabel::SetText(label, QStringLiteral("--"));
    QCOMPARE(label.font().pointSizeF(), own);
}

void TestPlatformUi::shortWorkShowsNothing()
{
    WorkProgress progress;
    bool dialogSeen = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] { dialogSeen = dialogSeen || shownDialog(); });
    watch.start(1);
    const Qt::HANDLE gui = QThread::currentThreadId();
    // Starts as the window's thread, so work that never ran, or ran on the caller's thread, fails
    // the check below.
    Qt::HANDLE worker = gui;
    const int result = FileWork::Run(nullptr, QStringLiteral("書き出しています..."), progress, [&] {
        worker = QThread::currentThreadId();
        return 42;
    });
    QCOMPARE(result, 42);
    QVERIFY(worker != gui);
    QVERIFY(!dialogSeen);
}

void TestPlatformUi::longWorkShowsProgressAndKeepsTheLoopGoing()
{
    WorkProgress progress;
    // Set by the timer on the window's thread and read by the work on its own, hence atomic.
    std::atomic<bool> release{false};
    int shownValue = -1;
    QString shownLabel;
    // The event loop goes on while the work runs: timers fire, the dialog follows the work.
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
    tick.start(5);
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (QProgressDialog *dialog = shownDialog()) {
            shownLabel = dialog->labelText();
            // Waits until the reported step has reached the dialog; a maximum of 0 would also make
            // the division below fail.
            if (dialog->maximum() > 0 && dialog->value() > 0) {
                // As a percentage, the check does not depend on the dialog's scale: step 1 of 4
                // gives 1 * 100 / 4 = 25.
                shownValue = dialog->value() * 100 / dialog->maximum();
                release = true;
            }
        }
    });
    watch.start(5);
    QElapsedTimer clock;
    clock.start();
    const QString result = FileWork::Run(nullptr, QStringLiteral("「run.xlsx」に書き出しています..."), progress, [&] {
        progress.Step(1, 4);
        // A dialog that never shows fails the test here, not at the test runner's timeout.
        const QDeadlineTimer deadline(cWorkWaitMs);
        // Holds the work open after its only step, so that the dialog has time to appear and show
        // it.
        while (!release && !deadline.hasExpired())
            QThread::msleep(1);
        return release ? QStringLiteral("done") : QStringLiteral("no dialog");
    });
    QCOMPARE(result, QStringLiteral("done"));
    QVERIFY(clock.elapsed() >= FileWork::cShowAfterMs);
    QCOMPARE(shownLabel, QStringLiteral("「run.xlsx」に書き出しています..."));
    QCOMPARE(shownValue, 25);
    // Twenty ticks of 5 ms are about 100 ms of running event loop; a blocked loop would give next
    // to none.
    QVERIFY(ticks >= 20);
    QVERIFY(!shownDialog());
}

void TestPlatformUi::cancelStopsTheWorkAndWaitsForIt()
{
    WorkProgress progress;
    bool stillUpAfterCancel = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        QProgressDialog *dialog = shownDialog();
        if (!dialog)
            return;
        // Stopped before the click, so the button is pressed once and a later tick cannot
        // overwrite the result.
        watch.stop();
        dialog->findChild<QPushButton *>()->click();
        // Up until the work has stopped, so that no window takes input meanwhile.
        stillUpAfterCancel = dialog->isVisible();
    });
    watch.start(5);
    int steps = 0;
    FileWork::Run(nullptr, QStringLiteral("読込んでいます..."), progress, [&] {
        const QDeadlineTimer deadline(cWorkWaitMs);
        // Step returns false once the dialog is cancelled, which ends the work. If no cancel came,
        // the deadline would end it and the IsCancelled check would fail.
        while (progress.Step(++steps, 0) && !deadline.hasExpired())
            QThread::msleep(1);
        return false;
    });
    QVERIFY(progress.IsCancelled());
    QVERIFY(stillUpAfterCancel);
    QVERIFY(!shownDialog());
}

QTEST_MAIN(TestPlatformUi)
#include "tst_platform_ui.moc"

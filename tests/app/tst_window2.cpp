/*
 * Checks the one small window that serves both as the welcome and as the about box: its layout,
 * its two links and how it closes. Window2::Instance() hands out the single window, which the
 * tests either look at directly or open modally with a whenModal callback armed beforehand. Links
 * opened through QDesktopServices land in a recorder instead of a browser or mail program. A
 * window left over would be handed to the next test, so each one deletes it or sees it discarded
 * after closing.
 */
#include "ModalWatch.h"
#include "app/App.h"
#include "app/Window2.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

// Stands in for the browser and the mail program.
class UrlRecorder : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // QDesktopServices calls this by its name, "open", so it must stay a slot that takes one QUrl.
    void open(const QUrl &url) { mOpened << url.toString(); }

public:
    // In the order opened, which the tests compare as well.
    QStringList mOpened;
};

class TestWindow2 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init() { mUrls.mOpened.clear(); }

    void layout_data();
    void layout();
    void linksLightUpUnderThePointer_data();
    void linksLightUpUnderThePointer();
    void aboutModeStaysUntilPressed();
    void welcomeModeEndsOnlyByItsTimer();
    void oneInstanceAtATime();

private:
    UrlRecorder mUrls;
};

void TestWindow2::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // A handler serves a single scheme, so each is registered by itself. Without them a click in a
    // test would start the person's own programs.
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &mUrls, "open");
}

void TestWindow2::cleanupTestCase()
{
    // mUrls is a member of this object and must not stay registered once it is destroyed.
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestWindow2::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("icon") << "Canvas1" << QRect(10, 8, 64, 64) << QString();
    QTest::newRow("logo") << "Canvas2" << QRect(80, 0, 240, 69) << QString();
    // No blank between "v" and the version, unlike the placeholder "v 0.0.0".
    QTest::newRow("version") << "StaticText4" << QRect(216, 66, 100, 20)
                             << QStringLiteral("v" MARNOOK_VERSION);
    // The address as a person reads it, without the link's "mailto:".
    QTest::newRow("mail") << "StaticText3" << QRect(133, 88, 183, 16) << Window2::MailLink().mid(QStringLiteral("mailto:").size());
    QTest::newRow("web") << "StaticText2" << QRect(133, 108, 183, 16) << Window2::WebPage();
    // The label begins 29 pixels left of the window and ends at x 318, near the right edge of the
    // other texts. The empty text means that any wording passes, as long as there is some.
    QTest::newRow("rights") << "StaticText1" << QRect(-29, 130, 347, 20) << QString();
}

void TestWindow2::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    App app;
    QPointer<Window2> window = Window2::Instance();
    QCOMPARE(window->size(), QSize(330, 151));
    // Equal limits mean the person cannot resize the window, so the fixed positions hold.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->windowTitle(), QStringLiteral("Marnook"));
    QCOMPARE(window->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xFF));
    // Neither mode has been started yet: the instance is not a welcome and its timer is idle.
    QVERIFY(!window->mWelcome);
    QVERIFY(!window->Timer1.isActive());

    auto *control = window->findChild<QLabel *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    // The two pictures must fill their labels exactly; the other labels are checked as
    // right-aligned black text.
    if (name.startsWith(u"Canvas")) {
        QCOMPARE(control->pixmap().size(), geometry.size());
    } else {
        QVERIFY(control->alignment() & Qt::AlignRight);
        QCOMPARE(control->palette().color(QPalette::WindowText), QColor(Qt::black));
        if (!text.isEmpty())
            QCOMPARE(control->text(), text);
        else
            QVERIFY(!control->text().isEmpty());
        // Whole, not clipped at the left.
        QVERIFY(QFontMetrics(control->font()).horizontalAdvance(control->text()) <= geometry.width());
    }
    // Never closed here, so it is deleted by hand. Otherwise the next row would get this same
    // window.
    delete window.data();
}

void TestWindow2::linksLightUpUnderThePointer_data()
{
    QTest::addColumn<QString>("hovered");
    QTest::addColumn<QString>("other");
    QTest::newRow("web") << "StaticText2" << "StaticText3";
    QTest::newRow("mail") << "StaticText3" << "StaticText2";
}

void TestWindow2::linksLightUpUnderThePointer()
{
    QFETCH(QString, hovered);
    QFETCH(QString, other);

    QPointer<Window2> window = Window2::Instance();
    window->show();
    auto *link = window->findChild<QLabel *>(hovered);
    auto *plain = window->findChild<QLabel *>(other);
    QVERIFY(link && plain);

    // The events are sent straight to the label, so the real pointer plays no part, and sendEvent
    // returns after they are handled.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(link, &enter);
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0xFF));
    QVERIFY(link->font().underline());
    // The other link must stay plain: lighting up belongs to the label under the pointer, not to
    // both.
    QCOMPARE(plain->palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(!plain->font().underline());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(!link->font().underline());
    delete window.data();
}

void TestWindow2::aboutModeStaysUntilPressed()
{
    App app;
    // Start values are the opposite of what is expected, so a callback that never runs makes the
    // checks fail.
    struct Seen
    {
        bool welcome = true;
        bool timerRunning = true;
        bool openAfterLinks = false;
        bool openAfterPress = true;
    } seen;
    whenModal<Window2>([&](Window2 *window) {
        seen.welcome = window->mWelcome;
        seen.timerRunning = window->Timer1.isActive();
        // The web page first and the mail second; the recorded list at the end expects this order.
        // Neither click may close the window.
        QTest::mouseClick(&window->StaticText2, Qt::LeftButton);
        QTest::mouseClick(&window->StaticText3, Qt::LeftButton);
        seen.openAfterLinks = window->isVisible();
        // On the logo: pictures are not controls of their own.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(200, 30));
        // Read at once, without letting events run, so the press itself must hide the window.
        seen.openAfterPress = window->isVisible();
    });
    // Returns when the window has ended, so the callback has filled seen by the next line.
    QVERIFY(app._EditAboutMarnook_Action());

    QVERIFY(!seen.welcome);
    QVERIFY(!seen.timerRunning);
    QVERIFY(seen.openAfterLinks);
    QVERIFY(!seen.openAfterPress);
    QCOMPARE(mUrls.mOpened, QStringList({Window2::WebPage(), Window2::MailLink()}));
}

void TestWindow2::welcomeModeEndsOnlyByItsTimer()
{
    struct Seen
    {
        bool welcome = false;
        bool oneShot = false;
        int interval = 0;
        bool openAfterPresses = false;
    } seen;
    QPointer<Window2> window = Window2::Instance();
    // Tries three ways to end the welcome early and records that the window is still there.
    whenModal<Window2>([&](Window2 *shown) {
        seen.welcome = shown->mWelcome;
        seen.oneShot = shown->Timer1.isActive() && shown->Timer1.isSingleShot();
        seen.interval = shown->Timer1.interval();
        // Clear of both links, which start at x 133, so this is a press on the bare window.
        QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(40, 100));
        // Escape closes an ordinary dialog; during the welcome it must do nothing.
        QTest::keyClick(shown, Qt::Key_Escape);
        QTest::mouseClick(&shown->StaticText3, Qt::LeftButton);
        seen.openAfterPresses = shown->isVisible();
    });
    // Blocks until the timer closes the window, 1500 ms after the start.
    window->Welcome();

    QVERIFY(seen.welcome);
    QVERIFY(seen.oneShot);
    QCOMPARE(seen.interval, 1500);
    QVERIFY(seen.openAfterPresses);
    // A link still works during the welcome.
    QCOMPARE(mUrls.mOpened, QStringList({Window2::MailLink()}));
    // Closed by its timer, and a closed window is discarded.
    QTRY_VERIFY(window.isNull());
}

void TestWindow2::oneInstanceAtATime()
{
    QPointer<Window2> first = Window2::Instance();
    // A second request while the window exists gives the same object.
    QCOMPARE(Window2::Instance(), first.data());
    first->show();
    first->close();
    // Closing does not delete at once, so the pointer is tried again while events run.
    QTRY_VERIFY(first.isNull());
    QPointer<Window2> second = Window2::Instance();
    // The new window starts in neither mode, ready for whichever is asked for next.
    QVERIFY(!second->mWelcome);
    QVERIFY(!second->Timer1.isActive());
    delete second.data();
}

QTEST_MAIN(TestWindow2)
#include "tst_window2.moc"

/*
 * Checks what message box WidgetPrompts::msgDlg puts up and which number it returns for the button
 * pressed. The call blocks until the box is answered, so a test first calls answerWith, which arms
 * a callback that copies the box's look into a Shown and then answers it. The copy is compared
 * after msgDlg has returned. The last test goes through Module1::MsgDlg to show that installed
 * prompts receive its calls.
 */
#include "ModalWatch.h"
#include "app/WidgetPrompts.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

class TestWidgetPrompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void msgDlg_data();
    void msgDlg();
    void closedWithoutAButtonIsCancel();
    void installedPromptsCarryModule1MsgDlg();
};

namespace {

// Holds copies, since the box is not to be touched after the call. answerWith fills it by
// position, so the order of the members matters.
struct Shown
{
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString informative;
    QStringList buttons;
};

QStringList captions(const QMessageBox &box)
{
    QStringList list;
    for (QAbstractButton *button : box.buttons())
        list << button->text();
    // The order of buttons depends on the platform's style; sorting leaves just the set of
    // captions to compare.
    list.sort();
    return list;
}

// Records what the box shows, then presses the button with that caption.
void answerWith(Shown &shown, const QString &press)
{
    // The callback runs after answerWith has returned, so press is copied while shown, held by
    // reference, must outlive the box.
    whenModal<QMessageBox>([&shown, press](QMessageBox *box) {
        shown = {box->windowTitle(), box->icon(), box->text(), box->informativeText(), captions(*box)};
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == press) {
                button->click();
                return;
            }
        }
        // No button has that caption: the box is dismissed, so the test ends with a wrong answer
        // or button list instead of hanging.
        box->reject();
    });
}

}

void TestWidgetPrompts::msgDlg_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("alternate");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QStringList>("buttons");
    // The result expected from msgDlg: 1 for the action button, 0 for cancel and 2 for the
    // alternate.
    QTest::addColumn<int>("answer");

    const QString ok = QStringLiteral("OK");
    const QString start = QStringLiteral("開始");
    const QString cancel = QStringLiteral("キャンセル");
    const QString later = QStringLiteral("あとで");
    // An empty cancel or alternate caption means that the button is left out, so a single one is
    // expected.
    QTest::newRow("port not found: OK alone") << ok << QString() << QString() << ok << QStringList{ok} << 1;
    QTest::newRow("read-out: start") << start << cancel << QString() << start
                                     << QStringList{cancel, start} << 1;
    QTest::newRow("read-out: cancel") << start << cancel << QString() << cancel
                                      << QStringList{cancel, start} << 0;
    QTest::newRow("alternate") << start << cancel << later << later << QStringList{later, cancel, start} << 2;
    // An empty action caption keeps the platform's own one.
    QTest::newRow("default action caption") << QString() << QString() << QString() << ok
                                            << QStringList{ok} << 1;
}

void TestWidgetPrompts::msgDlg()
{
    QFETCH(QString, action);
    QFETCH(QString, cancel);
    QFETCH(QString, alternate);
    QFETCH(QString, press);
    QFETCH(QStringList, buttons);
    QFETCH(int, answer);

    WidgetPrompts prompts;
    Shown shown;
    answerWith(shown, press);
    // The leading 2 is what must give the Critical icon checked below.
    const int result = prompts.msgDlg({2, action, cancel, alternate,
                                       QStringLiteral("コントローラーに転送されているプログラムをコンピュータに読込みます。"),
                                       QStringLiteral("読込みには、少々時間がかかります。宜しいですか？"),
                                       QStringLiteral("プログラムの読込み")});
    QCOMPARE(result, answer);
    // Brought into the order captions() uses, so a row may list its buttons in any order.
    buttons.sort();
    QCOMPARE(shown.buttons, buttons);
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.title, QStringLiteral("プログラムの読込み"));
    QCOMPARE(shown.text, QStringLiteral("コントローラーに転送されているプログラムをコンピュータに読込みます。"));
    QCOMPARE(shown.informative, QStringLiteral("読込みには、少々時間がかかります。宜しいですか？"));
}

void TestWidgetPrompts::closedWithoutAButtonIsCancel()
{
    WidgetPrompts prompts;
    Shown shown;
    // No button has an empty caption, so the callback falls through to reject(), as when the
    // person closes the box.
    answerWith(shown, QString());
    QCOMPARE(prompts.msgDlg({2, QStringLiteral("開始"), QStringLiteral("キャンセル"), {}, QStringLiteral("?"), {}, {}}), 0);
    // Empty texts stay unset.
    QCOMPARE(shown.informative, QString());
    QCOMPARE(shown.title, QString());
}

void TestWidgetPrompts::installedPromptsCarryModule1MsgDlg()
{
    WidgetPrompts prompts;
    Module1::SetPrompts(&prompts);
    Shown shown;
    answerWith(shown, QStringLiteral("OK"));
    const int result = Module1::MsgDlg(2, QStringLiteral("OK"), {}, {}, QStringLiteral("コントローラーに接続できませんでした..."),
                                       QStringLiteral("電源がオンになっているか確認して下さい..."), {});
    // Taken back before the checks: a failing QCOMPARE returns at once and would leave Module1
    // with a pointer to a destroyed object.
    Module1::SetPrompts(nullptr);
    QCOMPARE(result, 1);
    QCOMPARE(shown.text, QStringLiteral("コントローラーに接続できませんでした..."));
}

QTEST_MAIN(TestWidgetPrompts)
#include "tst_widgetprompts.moc"

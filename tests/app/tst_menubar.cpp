/*
 * Checks the menu bar's structure against a table and then its behaviour with real widgets. The
 * first tests look at a bare MenuBar1 that is rebuilt for each test or data row, comparing names,
 * captions, shortcuts and roles by position. The editing test puts a QLineEdit in focus and drives
 * the Edit items through the clipboard, emitting aboutToShow before each choice because the
 * enabled states are recomputed on that signal. The last test drops the bare bar and uses the one
 * that a complete App owns.
 */
#include "app/App.h"
#include "app/MenuBar1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

class TestMenuBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode keeps whatever is looked up through QStandardPaths out of the user's own folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { mBar = std::make_unique<MenuBar1>(); }
    void cleanup() { mBar.reset(); }

    void menusInOrder();
    void items_data();
    void items();
    void editItemsActOnTheFocusedField();
    void settingItemStaysEnabled();

private:
    std::unique_ptr<MenuBar1> mBar;
};

void TestMenuBar::menusInOrder()
{
    QStringList names;
    QStringList captions;
    for (QAction *menu : mBar->actions()) {
        names << menu->menu()->objectName();
        captions << menu->text();
        // The menu titles themselves carry no shortcut; those belong to the items and are compared
        // in items().
        QVERIFY(menu->shortcut().isEmpty());
    }
    QCOMPARE(names, QStringList({"FileMenu", "EditMenu", "SettingMenu"}));
    QCOMPARE(captions, QStringList({"ファイル", "編集", "設定"}));
}

void TestMenuBar::items_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<int>("role");

    // A default-constructed QKeySequence is empty and equals the shortcut of an action that has
    // none.
    const int none = QAction::NoRole;
    const QKeySequence noKey;
    // The item's object name doubles as the row's tag, so a failure names the item. Names must
    // therefore stay distinct, for separators too.
    auto row = [](const char *menu, int position, const char *name, const char *caption,
                  const QKeySequence &shortcut, int role) {
        QTest::newRow(name) << QString::fromUtf8(menu) << position << QString::fromUtf8(name)
                            << QString::fromUtf8(caption) << shortcut << role;
    };
    row("FileMenu", 0, "FileOpen", "開く...", QKeySequence(Qt::CTRL | Qt::Key_O), none);
    row("FileMenu", 1, "FileSaveProgram", "コントローラーのプログラムを保存...", noKey, none);
    row("FileMenu", 2, "UntitledMenu2", "-", noKey, none);
    row("FileMenu", 3, "FileQuit", "終了(&Q)", QKeySequence(Qt::CTRL | Qt::Key_Q), QAction::QuitRole);
    row("EditMenu", 0, "EditUndo", "取り消し", QKeySequence(Qt::CTRL | Qt::Key_Z), none);
    row("EditMenu", 1, "UntitledMenu1", "-", noKey, none);
    row("EditMenu", 2, "EditCut", "カット", QKeySequence(Qt::CTRL | Qt::Key_X), none);
    row("EditMenu", 3, "EditCopy", "コピー", QKeySequence(Qt::CTRL | Qt::Key_C), none);
    row("EditMenu", 4, "EditPaste", "ペースト", QKeySequence(Qt::CTRL | Qt::Key_V), none);
    row("EditMenu", 5, "EditClear", "消去", noKey, none);
    row("EditMenu", 6, "UntitledMenu0", "-", noKey, none);
    row("EditMenu", 7, "EditSelectAll", "すべてを選択", QKeySequence(Qt::CTRL | Qt::Key_A), none);
    row("EditMenu", 8, "UntitledSeparator", "-", noKey, none);
    row("EditMenu", 9, "EditAboutMarnook", "Marnookについて...", noKey, QAction::AboutRole);
    row("SettingMenu", 0, "SettingPortSetting", "通信設定...", noKey, none);
}

void TestMenuBar::items()
{
    QFETCH(QString, menu);
    QFETCH(int, position);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);
    QFETCH(int, role);

    auto *owner = mBar->findChild<QMenu *>(menu);
    QVERIFY(owner);
    const auto items = owner->actions();
    // Separators count as actions, so these totals equal the rows per menu in the table. An item
    // added to a menu needs a new row, a new total here and shifted positions for the items after
    // it.
    QCOMPARE(items.size(), menu == u"EditMenu" ? 10 : menu == u"FileMenu" ? 4 : 1);
    // value() gives null for a position past the end, where at() would assert.
    QAction *item = items.value(position);
    QVERIFY(item);
    QCOMPARE(item->objectName(), name);
    QCOMPARE(mBar->Item(name), item);
    // The caption "-" stands for a separator. Its text and role are not compared, but its shortcut
    // still is, below.
    if (caption == u"-") {
        QVERIFY(item->isSeparator());
    } else {
        QVERIFY(!item->isSeparator());
        QCOMPARE(item->text(), caption);
        QCOMPARE(int(item->menuRole()), role);
    }
    QCOMPARE(item->shortcut(), shortcut);
}

void TestMenuBar::editItemsActOnTheFocusedField()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(QStringLiteral("0x0530"), &window);
    auto *other = new QLineEdit(QStringLiteral("500"), &window);
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    // A widget gets the application's focus only in an active window, so the wait has to come
    // before setFocus().
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), field);

    // As a person does it: open the menu (its states are recomputed), then choose the item.
    auto choose = [this](const char *name) {
        // Only the signal is sent and no menu pops up, so the focus stays in the field that the
        // items are to act on.
        Q_EMIT mBar->EditMenu->aboutToShow();
        QAction *item = mBar->Item(QString::fromLatin1(name));
        QVERIFY2(item->isEnabled(), name);
        item->trigger();
    };
    choose("EditSelectAll");
    QCOMPARE(field->selectedText(), QStringLiteral("0x0530"));
    QVERIFY(!other->hasSelectedText());
    choose("EditCut");
    QCOMPARE(field->text(), QString());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("0x0530"));
    choose("EditUndo");
    QCOMPARE(field->text(), QStringLiteral("0x0530"));

    // Two characters from index 2 of "0x0530" are "05". Clear takes them out, leaving "0x30" with
    // the cursor at 2, so Paste puts them back in the same place and restores "0x0530".
    field->setSelection(2, 2);
    choose("EditCopy");
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("05"));
    choose("EditClear");
    QCOMPARE(field->text(), QStringLiteral("0x30"));
    choose("EditPaste");
    QCOMPARE(field->text(), QStringLiteral("0x0530"));
    // The second field shows that the items kept to the focused one.
    QCOMPARE(other->text(), QStringLiteral("500"));

    // Without a text field in focus the items do nothing and are shown disabled.
    window.setFocus();
    QTRY_VERIFY(!qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    Q_EMIT mBar->EditMenu->aboutToShow();
    for (const char *name : {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"})
        QVERIFY2(!mBar->Item(QString::fromLatin1(name))->isEnabled(), name);
    // Triggered directly, as code could do it with the menu closed; the field must keep its text.
    mBar->Item(QStringLiteral("EditClear"))->trigger();
    QCOMPARE(field->text(), QStringLiteral("0x0530"));
}

void TestMenuBar::settingItemStaysEnabled()
{
    // App brings a menu bar of its own, so the one made by init() goes first.
    mBar.reset();
    App app;
    QAction *setting = app.MenuBar()->Item(QStringLiteral("SettingPortSetting"));
    QVERIFY(setting);
    // Whatever switched it off, every recomputation of the menu states switches it on again.
    for (QMenu *menu : {app.MenuBar()->FileMenu, app.MenuBar()->EditMenu, app.MenuBar()->SettingMenu}) {
        // Switched off again for each menu, so that each one's aboutToShow has to enable the item
        // by itself and cannot pass on the work of the menu before it.
        setting->setEnabled(false);
        Q_EMIT menu->aboutToShow();
        QVERIFY2(setting->isEnabled(), qPrintable(menu->objectName()));
    }
}

QTEST_MAIN(TestMenuBar)
#include "tst_menubar.moc"

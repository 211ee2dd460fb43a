/*
 * Builds the File, Edit and Setting menus once, in the constructor, and gives every menu, item and
 * separator an object name, which is the key Item() searches by. The Edit actions hold no target
 * of their own: each asks for the focused widget at the moment it is triggered. Enabled states are
 * worked out when a menu opens, and the copy item's also whenever SetListCopyable() is called,
 * from the focused field and mListCopyable.
 */
#include "MenuBar1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

MenuBar1::MenuBar1(QWidget *parent) : QMenuBar(parent)
{
    setObjectName(QStringLiteral("MenuBar1"));
    Untitled0();
    Untitled1();
    Untitled2();
}

MenuBar1 *MenuBar1::Instance()
{
    // QPointer turns null by itself when the window owning the bar deletes it, so the next call
    // builds a new bar instead of returning a dangling pointer. The bar is made without a parent;
    // whoever places it in a window takes it over.
    static QPointer<MenuBar1> sInstance;
    if (!sInstance)
        sInstance = new MenuBar1;
    return sInstance;
}

QAction *MenuBar1::Item(const QString &name) const
{
    // The search is recursive, which it has to be: items are children of their menu, not of the
    // bar. A menu shares its name with its title action, and the requested type picks the action.
    return findChild<QAction *>(name);
}

QMenu *MenuBar1::addNamedMenu(const QString &name, const QString &caption)
{
    auto *menu = addMenu(caption);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    // Signal to signal: opening any menu built here asks the listeners to recompute their states
    // first.
    connect(menu, &QMenu::aboutToShow, this, &MenuBar1::enableMenuItems);
    return menu;
}

QAction *MenuBar1::addNamedItem(QMenu *menu, const QString &name, const QString &caption,
                                const QKeySequence &shortcut)
{
    auto *item = menu->addAction(caption);
    item->setObjectName(name);
    item->setShortcut(shortcut);
    // No item may be moved into another menu by guessing from its caption.
    item->setMenuRole(QAction::NoRole);
    return item;
}

QAction *MenuBar1::addNamedSeparator(QMenu *menu, const QString &name)
{
    auto *item = menu->addSeparator();
    item->setObjectName(name);
    return item;
}

void MenuBar1::Untitled0()
{
    FileMenu = addNamedMenu(QStringLiteral("FileMenu"), QStringLiteral("ファイル"));
    // Off until a window can act on them.
    addNamedItem(FileMenu, QStringLiteral("FileOpen"), QStringLiteral("開く..."), QKeySequence(Qt::CTRL | Qt::Key_O))
        ->setEnabled(false);
    addNamedItem(FileMenu, QStringLiteral("FileSaveProgram"), QStringLiteral("コントローラーのプログラムを保存..."))
        ->setEnabled(false);
    addNamedSeparator(FileMenu, QStringLiteral("UntitledMenu2"));
    auto *quit = addNamedItem(FileMenu, QStringLiteral("FileQuit"), QStringLiteral("終了(&Q)"),
                              QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Replaces the NoRole that addNamedItem() has just set, so it must come after that call.
    quit->setMenuRole(QAction::QuitRole);
}

void MenuBar1::Untitled1()
{
    EditMenu = addNamedMenu(QStringLiteral("EditMenu"), QStringLiteral("編集"));
    auto *undo = addNamedItem(EditMenu, QStringLiteral("EditUndo"), QStringLiteral("取り消し"),
                              QKeySequence(Qt::CTRL | Qt::Key_Z));
    addNamedSeparator(EditMenu, QStringLiteral("UntitledMenu1"));
    auto *cut = addNamedItem(EditMenu, QStringLiteral("EditCut"), QStringLiteral("カット"),
                             QKeySequence(Qt::CTRL | Qt::Key_X));
    auto *copy = addNamedItem(EditMenu, QStringLiteral("EditCopy"), QStringLiteral("コピー"),
                              QKeySequence(Qt::CTRL | Qt::Key_C));
    auto *paste = addNamedItem(EditMenu, QStringLiteral("EditPaste"), QStringLiteral("ペースト"),
                               QKeySequence(Qt::CTRL | Qt::Key_V));
    auto *clear = addNamedItem(EditMenu, QStringLiteral("EditClear"), QStringLiteral("消去"));
    addNamedSeparator(EditMenu, QStringLiteral("UntitledMenu0"));
    auto *selectAll = addNamedItem(EditMenu, QStringLiteral("EditSelectAll"),
                                   QStringLiteral("すべてを選択"), QKeySequence(Qt::CTRL | Qt::Key_A));
    addNamedSeparator(EditMenu, QStringLiteral("UntitledSeparator"));
    auto *about = addNamedItem(EditMenu, QStringLiteral("EditAboutMarnook"),
                               QStringLiteral("Marnookについて..."));
    about->setMenuRole(QAction::AboutRole);

    connect(undo, &QAction::triggered, this, [this] { editFocusedField([](QLineEdit &f) { f.undo(); }); });
    connect(cut, &QAction::triggered, this, [this] { editFocusedField([](QLineEdit &f) { f.cut(); }); });
    // Unlike the other Edit items, copying has a second target. A focused text field wins even
    // with nothing selected; the list is asked only when no field has the focus.
    connect(copy, &QAction::triggered, this, [this] {
        if (auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
            field->copy();
        else if (mListCopyable)
            Q_EMIT copyList();
    });
    connect(paste, &QAction::triggered, this, [this] { editFocusedField([](QLineEdit &f) { f.paste(); }); });
    connect(clear, &QAction::triggered, this, [this] {
        editFocusedField([](QLineEdit &f) {
            // Without a selection del() would remove the character to the right of the cursor, so
            // the selection is tested first.
            if (f.hasSelectedText() && !f.isReadOnly())
                f.del();
        });
    });
    connect(selectAll, &QAction::triggered, this,
            [this] { editFocusedField([](QLineEdit &f) { f.selectAll(); }); });
    // Connected after the enableMenuItems relay in addNamedMenu(), and slots run in connection
    // order, so for the Edit items this computation has the last word.
    connect(EditMenu, &QMenu::aboutToShow, this, &MenuBar1::enableEditItems);
}

void MenuBar1::Untitled2()
{
    SettingMenu = addNamedMenu(QStringLiteral("SettingMenu"), QStringLiteral("設定"));
    addNamedItem(SettingMenu, QStringLiteral("SettingPortSetting"), QStringLiteral("通信設定..."));
}

// Takes a plain function pointer, so the lambdas passed in must not capture anything. With no line
// edit in focus nothing happens.
void MenuBar1::editFocusedField(void (*edit)(QLineEdit &))
{
    if (auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
        edit(*field);
}

void MenuBar1::enableEditItems()
{
    const auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    // False for a null field too, so the later uses of field behind this test never dereference
    // null. For example, a read-only field with selected text leaves copy on, but cut, paste,
    // clear and undo off.
    const bool editable = field && !field->isReadOnly();
    const bool selected = field && field->hasSelectedText();
    const auto *clipboard = QApplication::clipboard();
    Item(QStringLiteral("EditUndo"))->setEnabled(editable && field->isUndoAvailable());
    Item(QStringLiteral("EditCut"))->setEnabled(editable && selected);
    Item(QStringLiteral("EditCopy"))->setEnabled(field ? selected : mListCopyable);
    Item(QStringLiteral("EditPaste"))->setEnabled(editable && clipboard && !clipboard->text().isEmpty());
    Item(QStringLiteral("EditClear"))->setEnabled(editable && selected);
    Item(QStringLiteral("EditSelectAll"))->setEnabled(field && !field->text().isEmpty());
}

void MenuBar1::SetListCopyable(bool copyable)
{
    mListCopyable = copyable;
    // Kept up to date, not only when the menu opens: the item's key works only while it is on.
    const auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    // The same rule as in enableEditItems(); the two must stay alike, or the item would change
    // state merely because the menu was opened.
    Item(QStringLiteral("EditCopy"))->setEnabled(field ? field->hasSelectedText() : copyable);
}

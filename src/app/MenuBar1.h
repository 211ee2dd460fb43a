#pragma once

#include <QMenuBar>

class QAction;
class QLineEdit;
class QMenu;

// The program's one menu bar: File, Edit and Setting menus. Menus and items are named as the
// handlers and look-ups know them; Item() finds one by name.
class MenuBar1 : public QMenuBar
{
    Q_OBJECT

public:
    explicit MenuBar1(QWidget *parent = nullptr);

    // The shared instance, made on first use (again after the window that carried it is gone).
    static MenuBar1 *Instance();

    // The item with that name, or null.
    QAction *Item(const QString &name) const;
    // Whether "コピー" has something to copy when no text field has the focus (the data list).
    void SetListCopyable(bool copyable);
    QMenu *FileMenu = nullptr;
    QMenu *EditMenu = nullptr;
    QMenu *SettingMenu = nullptr;

Q_SIGNALS:
    // The menu states are about to be shown and must be recomputed.
    void enableMenuItems();
    // "コピー" was chosen with no text field in focus: the window copies what its list shows.
    void copyList();

private:
    void Untitled0();
    void Untitled1();
    void Untitled2();
    QMenu *addNamedMenu(const QString &name, const QString &caption);
    QAction *addNamedItem(QMenu *menu, const QString &name, const QString &caption,
                          const QKeySequence &shortcut = {});
    QAction *addNamedSeparator(QMenu *menu, const QString &name);
    // The Edit items act on whichever one-line text field has the focus.
    void editFocusedField(void (*edit)(QLineEdit &));
    void enableEditItems();

    bool mListCopyable = false;
};

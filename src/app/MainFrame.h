#pragma once

#include <QMainWindow>

class ADINControlWindow;
class MenuBar1;

// The main window's frame: the menu bar above the acquisition window, whose client area stays
// exactly its own fixed size. Title and closing are the acquisition window's.
class MainFrame : public QMainWindow
{
    Q_OBJECT

public:
    // Takes ownership of both.
    MainFrame(ADINControlWindow *client, MenuBar1 *menuBar, QWidget *parent = nullptr);

    ADINControlWindow *Client() const { return mClient; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ADINControlWindow *mClient = nullptr;
};

#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>

// The welcome and about window: icon, logo, version, rights notice and the maker's two links.
// In welcome mode it closes itself after 1.5 s and clicks do not close it; in about mode a press
// on the window outside the links closes it.
class Window2 : public QDialog
{
    Q_OBJECT

public:
    // The open instance, or a new one; closing the window discards it.
    static Window2 *Instance();

    // Shows the window modally for 1.5 s; returns when it has closed (the instance is gone then).
    void Welcome();

    // Addresses opened by the two links.
    static QString WebPage();
    static QString MailLink();

    bool mWelcome = false;

    QLabel Canvas1{this};
    QLabel Canvas2{this};
    QLabel StaticText4{this};
    QLabel StaticText3{this};
    QLabel StaticText2{this};
    QLabel StaticText1{this};
    QTimer Timer1;

    void StaticText2_MouseEnter();
    void StaticText2_MouseExit();
    bool StaticText2_MouseDown();
    void StaticText3_MouseEnter();
    void StaticText3_MouseExit();
    bool StaticText3_MouseDown();
    void StaticText4_Open();
    void Timer1_Action();

protected:
    // The window's own MouseDown: a press outside the links.
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Window2(QWidget *parent = nullptr);
    static void setLinkLook(QLabel &label, bool hovered);
};

#include "PortSettingWindow.h"

PortSettingWindow::PortSettingWindow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("通信方式の設定..."));
    setFixedSize(360, 180);
}

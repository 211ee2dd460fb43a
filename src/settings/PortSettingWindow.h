#pragma once

#include <QDialog>

// The communication settings dialog: port, connection type, automatic disconnection.
class PortSettingWindow : public QDialog
{
    Q_OBJECT

public:
    explicit PortSettingWindow(QWidget *parent = nullptr);
};

#pragma once

#include <QWidget>

// The main window: settings panel, engine controls and the result views.
class ADINControlWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ADINControlWindow(QWidget *parent = nullptr);

    // Marks the window as the application's main window and shows it.
    void OpenAsStandAlone();

    bool mCloseAndQuit = false;

protected:
    void closeEvent(QCloseEvent *event) override;
};

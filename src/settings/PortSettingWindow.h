#pragma once

#include "platform/SerialPortDescription.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The communication settings dialog: port, connection type, automatic disconnection. Modal; its
// two buttons close it, and Escape as Cancel. A new one is built for each showing, with the
// current ports.
class PortSettingWindow : public QDialog
{
    Q_OBJECT

public:
    explicit PortSettingWindow(QWidget *parent = nullptr);

    // Shows the dialog modally; returns when OK or Cancel has closed it.
    int ShowModal();
    // The port-only form: the connection settings are hidden.
    int ShowPortSettingOnly();

    void PortPM_Open();
    void OkPB_Action();
    void CancelPB_Action();
    void NotAutoDisconnectCB_Open();
    void ConnectTypePM_Open();
    void ConnectTypePM_Change();
    void WirelessDataSizePM_Open();
    void Event_Open();

    // Entry i is the port of row i of PortPM.
    QList<SerialPortDescription> mSerialPort;

    QLabel *StaticText2 = nullptr;
    QLabel *StaticText1 = nullptr;
    // Editable: a device path the system does not list (a pseudo-terminal, a by-id link) can be typed.
    QComboBox *PortPM = nullptr;
    QLabel *ConnectTypeST = nullptr;
    QComboBox *ConnectTypePM = nullptr;
    QComboBox *WirelessDataSizePM = nullptr;
    QLabel *DisconnectST = nullptr;
    QCheckBox *NotAutoDisconnectCB = nullptr;
    QPushButton *CancelPB = nullptr;
    QPushButton *OkPB = nullptr;

public Q_SLOTS:
    // Escape is Cancel; the window manager's close does not close this dialog.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The port OK hands over: the selected row, or a typed path; none when neither.
    SerialPortDescription chosenPort() const;

    bool mClosing = false;
};

/*
 * Builds a modal dialog from the stored preferences and the ports present, and writes the user's
 * choices back on OK. The constructor creates the controls first, and the Open methods then fill
 * them from gPref, or with defaults when it is null. OK resolves the port text to a description,
 * updates gPref, saves it and posts the port to the link's thread; Cancel leaves all of that
 * alone. Both set mClosing before done(), and reject() and closeEvent() read that flag to tell a
 * decided close from an outside one.
 */
#include "PortSettingWindow.h"

#include "PreferClass.h"
#include "link/Module1.h"
#include "link/LinkThread.h"
#include "link/TransSepaWindow.h"
#include "platform/FitLabel.h"
#include "platform/SerialPortService.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Row r of the hidden list stands for size r + 1, so the rows run from 1 to this number.
constexpr int cWirelessSizes = 16;

QLabel *label(QWidget *parent, const QString &text, const QRect &geometry, Qt::Alignment alignment)
{
    auto *result = new QLabel(parent);
    result->setGeometry(geometry);
    // Callers pass only the horizontal part; the vertical centring is added here.
    result->setAlignment(alignment | Qt::AlignVCenter);
    // The places are fixed; a caption wider than its place under the system's font gets a
    // smaller font rather than losing its first characters.
    FitLabel::SetText(*result, text);
    return result;
}

QPushButton *button(QWidget *parent, const QString &caption, const QRect &geometry)
{
    auto *result = new QPushButton(caption, parent);
    result->setGeometry(geometry);
    // Neither button answers Return on its own.
    result->setAutoDefault(false);
    result->setDefault(false);
    return result;
}

}

PortSettingWindow::PortSettingWindow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("通信方式の設定..."));
    // CustomizeWindowHint drops the default title bar buttons, leaving a title without a close
    // button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(360, 180);
    setModal(true);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    setPalette(grey);
    setAutoFillBackground(true);

    StaticText2 = label(this, QStringLiteral("MR-C3024が接続されているポートを選択して下さい..."), {14, 11, 340, 20}, Qt::AlignLeft);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    StaticText1 = label(this, QStringLiteral("シリアルポート: "), {7, 43, 90, 20}, Qt::AlignRight);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    PortPM = new QComboBox(this);
    PortPM->setObjectName(QStringLiteral("PortPM"));
    PortPM->setGeometry(104, 40, 236, 20);
    PortPM->setEditable(true);
    PortPM->setInsertPolicy(QComboBox::NoInsert);
    ConnectTypeST = label(this, QStringLiteral("接続方法："), {7, 75, 90, 20}, Qt::AlignRight);
    ConnectTypeST->setObjectName(QStringLiteral("ConnectTypeST"));
    ConnectTypePM = new QComboBox(this);
    ConnectTypePM->setObjectName(QStringLiteral("ConnectTypePM"));
    ConnectTypePM->setGeometry(104, 72, 160, 20);
    // Never shown: the stored wireless data size only passes through the dialog.
    WirelessDataSizePM = new QComboBox(this);
    WirelessDataSizePM->setObjectName(QStringLiteral("WirelessDataSizePM"));
    WirelessDataSizePM->setGeometry(277, 72, 60, 20);
    for (int size = 1; size <= cWirelessSizes; ++size)
        WirelessDataSizePM->addItem(QString::number(size));
    WirelessDataSizePM->setCurrentIndex(0);
    WirelessDataSizePM->setEnabled(false);
    WirelessDataSizePM->hide();
    DisconnectST = label(this, QStringLiteral("切断："), {7, 107, 90, 20}, Qt::AlignRight);
    DisconnectST->setObjectName(QStringLiteral("DisconnectST"));
    NotAutoDisconnectCB = new QCheckBox(QStringLiteral("自動で切断しない"), this);
    NotAutoDisconnectCB->setObjectName(QStringLiteral("NotAutoDisconnectCB"));
    NotAutoDisconnectCB->setGeometry(108, 104, 188, 20);
    CancelPB = button(this, QStringLiteral("キャンセル"), {159, 144, 100, 20});
    CancelPB->setObjectName(QStringLiteral("CancelPB"));
    OkPB = button(this, QStringLiteral("OK"), {271, 144, 69, 20});
    OkPB->setObjectName(QStringLiteral("OkPB"));

    connect(ConnectTypePM, &QComboBox::currentIndexChanged, this, &PortSettingWindow::ConnectTypePM_Change);
    connect(OkPB, &QPushButton::clicked, this, &PortSettingWindow::OkPB_Action);
    connect(CancelPB, &QPushButton::clicked, this, &PortSettingWindow::CancelPB_Action);

    // The Open methods use the controls made above, so they must come after all of them. The last
    // ConnectTypePM_Change sets the enabled state from the final row, whether or not a signal has
    // already done so.
    PortPM_Open();
    NotAutoDisconnectCB_Open();
    ConnectTypePM_Open();
    WirelessDataSizePM_Open();
    ConnectTypePM_Change();
    Event_Open();
}

int PortSettingWindow::ShowModal()
{
    return exec();
}

// The hidden controls still hold what the constructor loaded, and OK stores their values as in the
// full form.
int PortSettingWindow::ShowPortSettingOnly()
{
    ConnectTypeST->hide();
    ConnectTypePM->hide();
    WirelessDataSizePM->hide();
    DisconnectST->hide();
    NotAutoDisconnectCB->hide();
    return exec();
}

void PortSettingWindow::PortPM_Open()
{
    SerialPortService &ports = Platform::serialPortService();
    // Both lists are emptied and filled together, since chosenPort uses a row of PortPM as an
    // index into mSerialPort.
    mSerialPort.clear();
    PortPM->clear();
    const int count = ports.portCount();
    for (int i = 0; i < count; ++i) {
        const SerialPortDescription port = ports.portAt(i);
        mSerialPort.append(port);
        PortPM->addItem(port.mName);
    }
    // The saved port wins if it is listed; otherwise the first row is taken, or -1 when there are
    // no ports.
    int row = PortPM->count() > 0 ? 0 : -1;
    if (gPref && gPref->mPortInfo) {
        const int saved = PortPM->findText(gPref->mPortInfo->mName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (saved >= 0)
            row = saved;
    }
    PortPM->setCurrentIndex(row);
}

void PortSettingWindow::NotAutoDisconnectCB_Open()
{
    NotAutoDisconnectCB->setChecked(gPref && gPref->mNotAutoDisconnect);
}

void PortSettingWindow::ConnectTypePM_Open()
{
    ConnectTypePM->clear();
    // The row number itself is the stored connection type, so reordering these entries would
    // change the meaning of saved files. PreferClass also relies on 2 being the last one.
    ConnectTypePM->addItems({QStringLiteral("直結"), QStringLiteral("無線モジュールを使用"), QStringLiteral("BlueSMiRFを使用")});
    // A stored type the dialog does not offer shows as the first row; it is replaced only by OK.
    const int type = gPref ? gPref->mConnectType : 0;
    ConnectTypePM->setCurrentIndex(type >= 0 && type < ConnectTypePM->count() ? type : 0);
}

void PortSettingWindow::ConnectTypePM_Change()
{
    WirelessDataSizePM->setEnabled(ConnectTypePM->currentIndex() == 1);
}

void PortSettingWindow::WirelessDataSizePM_Open()
{
    // A stored size the dialog does not offer leaves the first row selected.
    const int row = gPref ? gPref->mWirelessWriteSize - 1 : 0;
    // Size 1 gives row 0 and size 16 gives row 15; a stored 0 gives -1 and 17 gives 16, and both
    // are turned away here.
    if (row >= 0 && row < WirelessDataSizePM->count())
        WirelessDataSizePM->setCurrentIndex(row);
}

void PortSettingWindow::Event_Open()
{
}

SerialPortDescription PortSettingWindow::chosenPort() const
{
    const QString text = PortPM->currentText().trimmed();
    const int row = PortPM->currentIndex();
    // Typing in an editable box can leave currentIndex on the old row, so the row counts only
    // while its text matches. With row 0 selected and "/dev/pts/3" typed, the index may still be
    // 0, but the texts differ and the search goes on below.
    if (row >= 0 && row < mSerialPort.size() && PortPM->itemText(row) == text)
        return mSerialPort.at(row);
    // A listed name typed by hand gets its full description, with the real driver names.
    const int named = PortPM->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (named >= 0 && named < mSerialPort.size())
        return mSerialPort.at(named);
    if (text.isEmpty())
        return {};
    // A typed device path: the path is its name and both driver names.
    return {text, text, text};
}

void PortSettingWindow::OkPB_Action()
{
    const SerialPortDescription port = chosenPort();
    if (gPref) {
        // These fields are set before SetPortInfo, because that call writes the whole file and
        // would otherwise save the old values.
        gPref->mConnectType = ConnectTypePM->currentIndex();
        gPref->mWirelessWriteSize = WirelessDataSizePM->currentIndex() + 1;
        gPref->mNotAutoDisconnect = NotAutoDisconnectCB->isChecked();
    }
    if (!port.isNull()) {
        // A name that is not among the rows was typed, so the port service is told of it.
        if (PortPM->findText(port.mName, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            Platform::serialPortService().addNamedPath(port.mName);
        if (gPref)
            gPref->SetPortInfo(port);
        // The link lives on a thread of its own: the port is handed to it there, with the choice.
        if (gTw)
            LinkThread::PostToLink(gTw, [port](TransSepaWindow &link) { link.mSerialPort = port; });
    } else if (gPref) {
        // No port to hand over: the other settings are kept and no port is chosen.
        gPref->mPortInfo.reset();
        // SetPortInfo does the saving on the other path; here it has to be asked for.
        gPref->WriteData();
    }
    // Set before done(), so that a close event arriving while the dialog closes is accepted.
    mClosing = true;
    done(QDialog::Accepted);
}

void PortSettingWindow::CancelPB_Action()
{
    // The port chosen before stays chosen (the demo board too): Cancel changes nothing.
    mClosing = true;
    done(QDialog::Rejected);
}

void PortSettingWindow::reject()
{
    // CancelPB_Action ends in done(), not in reject(), so this does not call itself again.
    if (mClosing)
        QDialog::reject();
    else
        CancelPB_Action();
}

void PortSettingWindow::closeEvent(QCloseEvent *event)
{
    if (mClosing)
        event->accept();
    else
        event->ignore();
}

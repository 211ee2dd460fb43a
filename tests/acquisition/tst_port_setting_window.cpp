/*
 * Drives the port settings dialog against a fake list of ports and checks its layout, the rows it
 * shows for stored preferences, and what OK, Cancel and Escape do to the preferences, the saved
 * file and the serial link. The tests share gPref, which they set before building a dialog, and
 * the port service that init() registers. Tests that run the dialog modally queue their click with
 * a zero timer first, because ShowModal() does not return until the dialog has been answered. The
 * other tests leave the dialog unshown and read its controls or call its action methods directly.
 */
#include "AcquisitionTestSupport.h"

#include "FakeSerialPort.h"
#include "link/TransSepaWindow.h"
#include "settings/PortSettingWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// The fake's ports, and the paths the dialog asked to have listed.
class NamingPortService final : public SerialPortService
{
public:
    int portCount() const override { return int(mPorts.size()); }
    // QList::value() gives an empty description for an index outside the list, so a wrong index
    // neither asserts nor reads past the end.
    SerialPortDescription portAt(int index) const override { return mPorts.value(index); }
    std::unique_ptr<SerialPort> createPort() override { return mFake.createPort(); }
    // Only records the request and leaves mPorts alone, so a test can compare exactly which paths
    // were named.
    void addNamedPath(const QString &path) override { mNamed.append(path); }

    QList<SerialPortDescription> mPorts;
    QStringList mNamed;
    FakeSerialPortService mFake;
};

// usb(2) gives "ttyUSB2", "/dev/ttyUSB2" and "/dev/ttyUSB2-out". The three strings differ so that
// a mix-up between the name, the input and the output shows in the comparisons.
SerialPortDescription usb(int n)
{
    const QString name = QStringLiteral("ttyUSB%1").arg(n);
    return {name, QStringLiteral("/dev/") + name, QStringLiteral("/dev/") + name + QStringLiteral("-out")};
}

// Blank lines are dropped, so an index into the result counts non-empty lines only. A file that
// cannot be opened gives an empty list, the same result as an empty file.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

}

class TestPortSettingWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void windowCloseIsRefused();
    void opensWithTheStoredSettings_data();
    void opensWithTheStoredSettings();
    void wirelessSizeFollowsConnectionType();
    void okHandsOverAndSaves_data();
    void okHandsOverAndSaves();
    void cancelKeepsTheChoiceAndSavesNothing_data();
    void cancelKeepsTheChoiceAndSavesNothing();
    void portOnlyForm();

private:
    std::unique_ptr<AcquisitionTestEnvironment> mEnv;
    // One object serves all tests, so init() has to reset its lists. It is declared before mLink,
    // which was built with it, and is therefore destroyed after it.
    NamingPortService mService;
    std::unique_ptr<TransSepaWindow> mLink;
};

// Qt Test runs this before every test function and again before every data row, so changes one row
// makes to the ports or the link do not reach the next.
void TestPortSettingWindow::init()
{
    mEnv = std::make_unique<AcquisitionTestEnvironment>();
    mService.mPorts = {usb(0), usb(1), usb(2)};
    mService.mNamed.clear();
    // The dialog is built without a service argument, whereas the link takes one. Registering the
    // same object here lets both work with the same ports.
    Platform::setSerialPortService(&mService);
    mLink = std::make_unique<TransSepaWindow>(mService);
}

void TestPortSettingWindow::cleanup()
{
    // Undoes init() in reverse: the link goes first, while the service is still registered and the
    // environment still exists.
    mLink.reset();
    Platform::setSerialPortService(nullptr);
    mEnv.reset();
}

void TestPortSettingWindow::controlsAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");

    QTest::newRow("StaticText2") << "StaticText2" << QRect(14, 11, 340, 20) << "MR-C3024が接続されているポートを選択して下さい...";
    QTest::newRow("StaticText1") << "StaticText1" << QRect(7, 43, 90, 20) << "シリアルポート: ";
    // Combo boxes are neither labels nor buttons, so the empty caption in their rows is not
    // compared with anything.
    QTest::newRow("PortPM") << "PortPM" << QRect(104, 40, 236, 20) << "";
    QTest::newRow("ConnectTypeST") << "ConnectTypeST" << QRect(7, 75, 90, 20) << "接続方法：";
    QTest::newRow("ConnectTypePM") << "ConnectTypePM" << QRect(104, 72, 160, 20) << "";
    QTest::newRow("WirelessDataSizePM") << "WirelessDataSizePM" << QRect(277, 72, 60, 20) << "";
    QTest::newRow("DisconnectST") << "DisconnectST" << QRect(7, 107, 90, 20) << "切断：";
    QTest::newRow("NotAutoDisconnectCB") << "NotAutoDisconnectCB" << QRect(108, 104, 188, 20) << "自動で切断しない";
    QTest::newRow("CancelPB") << "CancelPB" << QRect(159, 144, 100, 20) << "キャンセル";
    QTest::newRow("OkPB") << "OkPB" << QRect(271, 144, 69, 20) << "OK";
}

void TestPortSettingWindow::controlsAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);

    PortSettingWindow dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("通信方式の設定..."));
    QCOMPARE(dialog.size(), QSize(360, 180));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(!(dialog.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // The lookup goes by object name, so the names in the table must match what the dialog sets as
    // objectName.
    auto *control = dialog.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), caption);
    // QAbstractButton covers the check box as well as the push buttons. Only push buttons can be
    // default or auto-default, and both must be off so that Enter does not press one of them.
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        QCOMPARE(button->text(), caption);
        if (auto *push = qobject_cast<QPushButton *>(control))
            QVERIFY(!push->isDefault() && !push->autoDefault());
    }
    QCOMPARE(dialog.ConnectTypePM->count(), 3);
    QCOMPARE(dialog.ConnectTypePM->itemText(1), QStringLiteral("無線モジュールを使用"));
    QCOMPARE(dialog.ConnectTypePM->itemText(2), QStringLiteral("BlueSMiRFを使用"));
    // Sizes start at 1, so row 15 reads "16" and a size n sits at row n - 1.
    QCOMPARE(dialog.WirelessDataSizePM->count(), 16);
    QCOMPARE(dialog.WirelessDataSizePM->itemText(15), QStringLiteral("16"));
    // isHidden() reports an explicit hide even though the dialog was never shown. isVisible()
    // would be false for every control here and prove nothing.
    QVERIFY(dialog.WirelessDataSizePM->isHidden());
}

void TestPortSettingWindow::windowCloseIsRefused()
{
    PortSettingWindow dialog;
    bool stillOpen = false;
    // Fires inside the loop that ShowModal() runs. The state is recorded right after close(),
    // before the OK click ends the dialog, since afterwards it would be invisible either way.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.close();
        stillOpen = dialog.isVisible();
        dialog.OkPB->click();
    });
    QCOMPARE(dialog.ShowModal(), int(QDialog::Accepted));
    QVERIFY(stillOpen);
}

void TestPortSettingWindow::opensWithTheStoredSettings_data()
{
    QTest::addColumn<QString>("storedPort");
    QTest::addColumn<int>("connectType");
    QTest::addColumn<int>("wirelessSize");
    QTest::addColumn<bool>("keepOpen");
    QTest::addColumn<int>("portRow");
    QTest::addColumn<int>("typeRow");
    QTest::addColumn<int>("sizeRow");

    // Size 5 is expected at row 4 and, in the next case, size 16 at row 15, one less than the size
    // each time.
    QTest::newRow("stored port present") << "ttyUSB2" << 2 << 5 << true << 2 << 2 << 4;
    QTest::newRow("no port chosen") << "" << 1 << 16 << false << 0 << 1 << 15;
    // A stored name that is not in the list falls back to row 0, the same as no stored name.
    QTest::newRow("stored port absent") << "ttyACM9" << 0 << 1 << false << 0 << 0 << 0;
    // Type 7 exceeds the three rows and size 40 the sixteen. Both fall back to row 0 and are not
    // clamped to the nearest row, which would be 2 and 15.
    QTest::newRow("out-of-range settings show the first rows") << "ttyUSB1" << 7 << 40 << false << 1 << 0 << 0;
    QTest::newRow("negative settings show the first rows") << "ttyUSB1" << -1 << 0 << false << 1 << 0 << 0;
}

void TestPortSettingWindow::opensWithTheStoredSettings()
{
    QFETCH(QString, storedPort);
    QFETCH(int, connectType);
    QFETCH(int, wirelessSize);
    QFETCH(bool, keepOpen);
    QFETCH(int, portRow);
    QFETCH(int, typeRow);
    QFETCH(int, sizeRow);

    // An empty name stands for "no port chosen", so the environment is left as init() made it.
    if (!storedPort.isEmpty())
        mEnv->choosePort(storedPort);
    // The preferences must be in place before the dialog is constructed, because its rows are
    // checked straight after construction.
    gPref->mConnectType = connectType;
    gPref->mWirelessWriteSize = wirelessSize;
    gPref->mNotAutoDisconnect = keepOpen;

    PortSettingWindow dialog;
    QCOMPARE(dialog.PortPM->count(), 3);
    QCOMPARE(dialog.mSerialPort, mService.mPorts);
    QCOMPARE(dialog.PortPM->currentIndex(), portRow);
    QCOMPARE(dialog.ConnectTypePM->currentIndex(), typeRow);
    QCOMPARE(dialog.WirelessDataSizePM->currentIndex(), sizeRow);
    QCOMPARE(dialog.NotAutoDisconnectCB->isChecked(), keepOpen);

    // Cancel changes none of the stored values, however they were shown.
    dialog.CancelPB_Action();
    QCOMPARE(gPref->mConnectType, connectType);
    QCOMPARE(gPref->mWirelessWriteSize, wirelessSize);
}

void TestPortSettingWindow::wirelessSizeFollowsConnectionType()
{
    gPref->mWirelessWriteSize = 9;
    PortSettingWindow dialog;
    // With no connection type stored, the dialog starts at row 0, where the size does not apply.
    // Of the three rows only row 1 enables it.
    QVERIFY(!dialog.WirelessDataSizePM->isEnabled());
    dialog.ConnectTypePM->setCurrentIndex(1);
    QVERIFY(dialog.WirelessDataSizePM->isEnabled());
    dialog.ConnectTypePM->setCurrentIndex(2);
    QVERIFY(!dialog.WirelessDataSizePM->isEnabled());
    QVERIFY(dialog.WirelessDataSizePM->isHidden());
    dialog.OkPB_Action();
    QCOMPARE(gPref->mConnectType, 2);
    // The 9 set at the start must survive OK although its control is disabled for type 2.
    QCOMPARE(gPref->mWirelessWriteSize, 9);
}

void TestPortSettingWindow::okHandsOverAndSaves_data()
{
    QTest::addColumn<QList<SerialPortDescription>>("ports");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<SerialPortDescription>("chosen");
    QTest::addColumn<bool>("named");

    const QList<SerialPortDescription> three = {usb(0), usb(1), usb(2)};
    const QString pty = QStringLiteral("/dev/pts/77");
    QTest::newRow("listed port") << three << 1 << QString() << usb(1) << false;
    // Row 0 is selected but the typed text wins. As it matches a listed name, the full description
    // of that port is used and no path is named to the service.
    QTest::newRow("typed name of a listed port") << three << 0 << "ttyUSB2" << usb(2) << false;
    // An unlisted path fills all three fields of the description and is passed to addNamedPath()
    // once.
    QTest::newRow("typed path") << three << 0 << pty << SerialPortDescription{pty, pty, pty} << true;
    QTest::newRow("typed path, no ports") << QList<SerialPortDescription>() << -1 << pty << SerialPortDescription{pty, pty, pty} << true;
    QTest::newRow("no port at all") << QList<SerialPortDescription>() << -1 << QString() << SerialPortDescription() << false;
}

void TestPortSettingWindow::okHandsOverAndSaves()
{
    QFETCH(QList<SerialPortDescription>, ports);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(SerialPortDescription, chosen);
    QFETCH(bool, named);

    // Replaces the list from init() and has to come before the dialog is built, which reads the
    // ports then.
    mService.mPorts = ports;
    // An earlier choice shows that OK really replaces it, and that OK with no port at all clears
    // it.
    mEnv->choosePort(QStringLiteral("ttyOLD"));
    PortSettingWindow dialog;
    // The row is set before the text, because selecting a row of an editable combo box overwrites
    // what was typed.
    dialog.PortPM->setCurrentIndex(row);
    if (!typed.isEmpty())
        dialog.PortPM->setEditText(typed);
    dialog.ConnectTypePM->setCurrentIndex(2);
    dialog.NotAutoDisconnectCB->setChecked(true);
    QTimer::singleShot(0, dialog.OkPB, &QPushButton::click);
    QCOMPARE(dialog.ShowModal(), int(QDialog::Accepted));

    QCOMPARE(gPref->mConnectType, 2);
    QVERIFY(gPref->mNotAutoDisconnect);
    QCOMPARE(mService.mNamed, named ? QStringList{chosen.mName} : QStringList());
    const QStringList lines = fileLines(gPref->mFile);
    // Without a port the SerialPort entry is left out of the file, so ConnectType moves up to the
    // first line.
    if (chosen.isNull()) {
        QVERIFY(!gPref->mPortInfo);
        QCOMPARE(lines.value(0), QStringLiteral("ConnectType"));
    } else {
        QVERIFY(gPref->mPortInfo);
        QCOMPARE(gPref->mPortInfo->mName, chosen.mName);
        QCOMPARE(gPref->mPortInfo->mInputDriverName, chosen.mInputDriverName);
        QCOMPARE(gPref->mPortInfo->mOutputDriverName, chosen.mOutputDriverName);
        // Handed to the link on its own thread.
        QTRY_COMPARE(mLink->mSerialPort, std::optional<SerialPortDescription>(chosen));
        // The key is followed by name, input and output, one per line. None may be empty, or
        // fileLines() would shift the rest.
        QCOMPARE(lines.mid(0, 4), (QStringList{QStringLiteral("SerialPort"), chosen.mName, chosen.mInputDriverName, chosen.mOutputDriverName}));
    }
    // Searched for by key, since its position depends on whether a port entry comes before it.
    QCOMPARE(lines.mid(lines.indexOf(QStringLiteral("ConnectType")), 4),
             (QStringList{QStringLiteral("ConnectType"), QStringLiteral("2"), QStringLiteral("NotAutoDisconnect"), QStringLiteral("True")}));
}

void TestPortSettingWindow::cancelKeepsTheChoiceAndSavesNothing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("キャンセル") << false;
    QTest::newRow("Escape") << true;
}

void TestPortSettingWindow::cancelKeepsTheChoiceAndSavesNothing()
{
    QFETCH(bool, escape);
    mEnv->choosePort(QStringLiteral("ttyUSB1"));
    // Writes the file first, so there is a saved state to compare with after the cancel.
    gPref->WriteData();
    const QStringList before = fileLines(gPref->mFile);
    PortSettingWindow dialog;
    // Both controls are moved away from the stored values, type 0 and ttyUSB1, so an accidental
    // save would be noticed.
    dialog.ConnectTypePM->setCurrentIndex(1);
    dialog.PortPM->setCurrentIndex(2);
    QTimer::singleShot(0, &dialog, [&] {
        // Where the person's key goes: the field that has the focus, the port's as a rule.
        if (escape)
            QTest::keyClick(dialog.focusWidget() ? dialog.focusWidget() : &dialog, Qt::Key_Escape);
        else
            dialog.CancelPB->click();
    });
    QCOMPARE(dialog.ShowModal(), int(QDialog::Rejected));
    // The port chosen before is still the one the next start opens, without asking again.
    QVERIFY(gPref->mPortInfo);
    QCOMPARE(gPref->mPortInfo->mName, QStringLiteral("ttyUSB1"));
    QCOMPARE(gPref->mConnectType, 0);
    QCOMPARE(fileLines(gPref->mFile), before);
    // Guards the comparison above: two unreadable files would both give empty lists and compare
    // equal.
    QCOMPARE(before.value(1), QStringLiteral("ttyUSB1"));
}

void TestPortSettingWindow::portOnlyForm()
{
    PortSettingWindow dialog;
    bool hiddenRight = false;
    // Checked while the dialog is up, because isVisible() is true only once the window itself is
    // shown.
    QTimer::singleShot(0, &dialog, [&] {
        hiddenRight = dialog.ConnectTypeST->isHidden() && dialog.ConnectTypePM->isHidden()
            && dialog.WirelessDataSizePM->isHidden() && dialog.DisconnectST->isHidden()
            && dialog.NotAutoDisconnectCB->isHidden() && dialog.PortPM->isVisible() && dialog.OkPB->isVisible();
        dialog.OkPB->click();
    });
    QCOMPARE(dialog.ShowPortSettingOnly(), int(QDialog::Accepted));
    QVERIFY(hiddenRight);
    // No port was chosen beforehand, so the dialog opens at row 0 and OK takes the first listed
    // port.
    QCOMPARE(gPref->mPortInfo->mName, QStringLiteral("ttyUSB0"));
}

QTEST_MAIN(TestPortSettingWindow)
#include "tst_port_setting_window.moc"

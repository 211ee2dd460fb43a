/*
 * Builds the acquisition window and ties its controls to an AcquisitionRun, which holds the
 * settings and the samples. Edits in the controls are written into the run's fields through the
 * parsers in AcquisitionSettings, and the run's signals come back to refresh the button, result
 * line and progress bar. New samples only start a frame timer, so the views are redrawn at a
 * limited rate while a run lasts, and in full when it stops. The link is shared with other users
 * through LinkTurn, which is asked before a run starts.
 */
#include "ADINControlWindow.h"

#include "AcquisitionSettings.h"
#include "LinkTurn.h"
#include "link/Module1.h"
#include "platform/FitLabel.h"
#include "platform/MicroClock.h"
#include "results/ResultViews.h"
#include "results/SavedRun.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Each row starts with a hexadecimal address and a colon. The whole text of a picked row goes to
// AcquisitionSettings::NamedAddressText, which makes the text for AddressEF from it.
const QStringList cNamedAddresses = {
    QStringLiteral("0x0300: #0 Motor specified angle"),
    QStringLiteral("0x0320: #0 Motor present\u3000angle"),
    QStringLiteral("0x03C0: #0 Motor passing speed"),
    QStringLiteral("0x04D4: Speed value"),
    QStringLiteral("0x04DE: Delay flag"),
    QStringLiteral("0x04EF: Hightspeed flag"),
    QStringLiteral("0x0530: #1 Gyro Input Pulse"),
    QStringLiteral("0x0574: #0 Motor apply value"),
};

// A picked row is copied into EditField1 with its unit, so IntervalFromText has to read texts such
// as 200ms as well as plain numbers.
const QStringList cIntervalRows = {
    QStringLiteral("100ms"), QStringLiteral("200ms"), QStringLiteral("300ms"), QStringLiteral("400ms"),
    QStringLiteral("500ms"), QStringLiteral("600ms"), QStringLiteral("700ms"), QStringLiteral("800ms"),
    QStringLiteral("900ms"), QStringLiteral("1000ms"), QStringLiteral("2000ms"), QStringLiteral("3000ms"),
    QStringLiteral("4000ms"), QStringLiteral("5000ms"),
};

// The first row means no automatic stop. It is the same word that EditField3_Open shows for
// cNoAutoStop, and TotalFromText gets it when the row is picked.
const QStringList cStopCountRows = {
    QStringLiteral("しない"), QStringLiteral("1"), QStringLiteral("10"),
    QStringLiteral("100"), QStringLiteral("1000"), QStringLiteral("10000"),
};

QLabel *label(QWidget *parent, const QString &text, const QRect &geometry, Qt::Alignment alignment)
{
    auto *result = new QLabel(text, parent);
    result->setGeometry(geometry);
    result->setAlignment(alignment | Qt::AlignVCenter);
    return result;
}

// A narrow pop-up beside a field: it shows no selection and opens wide enough for its rows.
QComboBox *menuButton(QWidget *parent, const QStringList &rows, const QRect &geometry)
{
    auto *menu = new QComboBox(parent);
    menu->setGeometry(geometry);
    menu->addItems(rows);
    // With nothing selected, picking any row, the first one included, is a change and raises
    // currentIndexChanged.
    menu->setCurrentIndex(-1);
    // Measured after the rows are in. AddressPM is made without rows, so AddressPM_Open measures
    // again once it has filled the list.
    menu->view()->setMinimumWidth(menu->view()->sizeHintForColumn(0) + 24);
    return menu;
}

}

// The order counts: all controls are made first, because the open handlers read and switch several
// of them, and the signals are connected last, so that setting initial values does not run the
// change handlers.
ADINControlWindow::ADINControlWindow(QWidget *parent) : QWidget(parent), mRun(Platform::microClock())
{
    setWindowTitle(QStringLiteral("コントローラーデータ取得"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint);
    setFixedSize(525, 329);

    SettingCV = new QWidget(this);
    SettingCV->setObjectName(QStringLiteral("SettingCV"));
    SettingCV->setGeometry(0, 0, 220, 141);
    StaticText1 = label(SettingCV, QStringLiteral("取得データ: "), {5, 10, 90, 20}, Qt::AlignRight);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    TargetPM = new QComboBox(SettingCV);
    TargetPM->setObjectName(QStringLiteral("TargetPM"));
    TargetPM->setGeometry(100, 6, 110, 20);
    AddressST = label(SettingCV, QStringLiteral("アドレス:"), {18, 35, 90, 20}, Qt::AlignRight);
    AddressST->setObjectName(QStringLiteral("AddressST"));
    // The address controls start disabled; ChangeTaget enables them for targets that use an
    // address.
    AddressST->setEnabled(false);
    AddressEF = new QLineEdit(QStringLiteral("0x0530"), SettingCV);
    AddressEF->setObjectName(QStringLiteral("AddressEF"));
    AddressEF->setGeometry(113, 33, 52, 22);
    AddressEF->setEnabled(false);
    AddressUD = new QWidget(SettingCV);
    AddressUD->setObjectName(QStringLiteral("AddressUD"));
    AddressUD->setGeometry(169, 33, 13, 23);
    AddressUD->setEnabled(false);
    AddressUDUp = new QToolButton(AddressUD);
    AddressUDUp->setObjectName(QStringLiteral("AddressUDUp"));
    AddressUDUp->setArrowType(Qt::UpArrow);
    AddressUDUp->setGeometry(0, 0, 13, 11);
    AddressUDDown = new QToolButton(AddressUD);
    AddressUDDown->setObjectName(QStringLiteral("AddressUDDown"));
    AddressUDDown->setArrowType(Qt::DownArrow);
    AddressUDDown->setGeometry(0, 11, 13, 12);
    AddressPM = menuButton(SettingCV, {}, {190, 33, 20, 20});
    AddressPM->setObjectName(QStringLiteral("AddressPM"));
    AddressPM->setEnabled(false);
    StaticText2 = label(SettingCV, QStringLiteral("インターバル (ms): "), {5, 83, 120, 20}, Qt::AlignRight);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    EditField1 = new QLineEdit(QStringLiteral("500"), SettingCV);
    EditField1->setObjectName(QStringLiteral("EditField1"));
    EditField1->setGeometry(130, 80, 52, 22);
    PopupMenu1 = menuButton(SettingCV, cIntervalRows, {190, 81, 20, 20});
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    StaticText4 = label(SettingCV, QStringLiteral("自動停止 (回数): "), {5, 114, 120, 20}, Qt::AlignRight);
    StaticText4->setObjectName(QStringLiteral("StaticText4"));
    EditField3 = new QLineEdit(SettingCV);
    EditField3->setObjectName(QStringLiteral("EditField3"));
    EditField3->setGeometry(130, 111, 52, 22);
    PopupMenu3 = menuButton(SettingCV, cStopCountRows, {190, 112, 20, 20});
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));

    ResultGB = new QGroupBox(this);
    ResultGB->setObjectName(QStringLiteral("ResultGB"));
    ResultGB->setGeometry(10, 146, 200, 55);
    ResultGB->setEnabled(false);
    // Positions inside the group box are window positions less the box's own origin of 10, 146, so
    // this label sits at 10, 9.
    ResultST = label(ResultGB, QString(), {20 - 10, 155 - 146, 180, 20}, Qt::AlignLeft);
    ResultST->setObjectName(QStringLiteral("ResultST"));
    CmdPB = new QProgressBar(ResultGB);
    CmdPB->setObjectName(QStringLiteral("CmdPB"));
    CmdPB->setGeometry(20 - 10, 181 - 146, 180, 16);
    CmdPB->setRange(0, 100);
    CmdPB->setValue(0);
    CmdPB->setTextVisible(false);
    CmdPB->hide();

    AcquisitionPB = new QPushButton(mRun.AcquisitionPBCaption(), this);
    AcquisitionPB->setObjectName(QStringLiteral("AcquisitionPB"));
    AcquisitionPB->setGeometry(117, 296, 100, 20);
    ShowAdCB = new QCheckBox(QStringLiteral("取得同時表示"), this);
    ShowAdCB->setObjectName(QStringLiteral("ShowAdCB"));
    ShowAdCB->setGeometry(4, 298, 108, 20);
    ShowAdCB->setChecked(true);
    Separator1 = new QFrame(this);
    Separator1->setObjectName(QStringLiteral("Separator1"));
    Separator1->setFrameShape(QFrame::VLine);
    Separator1->setFrameShadow(QFrame::Sunken);
    Separator1->setGeometry(225, 5, 6, 319);
    // Out of sight above the top edge: the backup read period stays at its default in use.
    SensitiveSD = new QSlider(Qt::Horizontal, this);
    SensitiveSD->setObjectName(QStringLiteral("SensitiveSD"));
    SensitiveSD->setGeometry(5, -50, 100, 16);
    SensitiveSD->setRange(1, 100);
    SensitiveSD->setValue(AcquisitionRun::cDefaultBackUpPeriodMs);
    SensitiveSD->setSingleStep(1);
    SensitiveSD->setPageStep(20);
    // Dragging reports a value only when the handle is released, not for each step on the way.
    SensitiveSD->setTracking(false);

    mResultViews = new ResultViews(this, mRun);

    // Open handlers: initial texts and rows are applied here, not as changes.
    TargetPM_Open();
    AddressPM_Open();
    EditField1_Open();
    EditField3_Open();
    ResultST_Open();
    // The toggled signal is not connected yet, so the initial state is copied by hand.
    mRun.mShowAD = ShowAdCB->isChecked();

    connect(TargetPM, &QComboBox::currentIndexChanged, this, &ADINControlWindow::TargetPM_Change);
    connect(AddressEF, &QLineEdit::textChanged, this, &ADINControlWindow::AddressEF_TextChange);
    connect(AddressUDUp, &QToolButton::clicked, this, &ADINControlWindow::AddressUD_Up);
    connect(AddressUDDown, &QToolButton::clicked, this, &ADINControlWindow::AddressUD_Down);
    connect(AddressPM, &QComboBox::currentIndexChanged, this, &ADINControlWindow::AddressPM_Change);
    connect(PopupMenu1, &QComboBox::currentIndexChanged, this, &ADINControlWindow::PopupMenu1_Change);
    connect(EditField1, &QLineEdit::textChanged, this, &ADINControlWindow::EditField1_TextChange);
    connect(PopupMenu3, &QComboBox::currentIndexChanged, this, &ADINControlWindow::PopupMenu3_Change);
    connect(EditField3, &QLineEdit::textChanged, this, &ADINControlWindow::EditField3_TextChange);
    connect(AcquisitionPB, &QPushButton::clicked, this, &ADINControlWindow::AcquisitionPB_Action);
    connect(ShowAdCB, &QCheckBox::toggled, this, &ADINControlWindow::ShowAdCB_Action);
    connect(SensitiveSD, &QSlider::valueChanged, this, &ADINControlWindow::SensitiveSD_ValueChanged);

    connect(&mRun, &AcquisitionRun::displayChanged, this, &ADINControlWindow::RefreshRunControls);
    // A frame left over from an earlier run is dropped and the old results are cleared before the
    // views are told of the new run.
    connect(&mRun, &AcquisitionRun::runStarted, this, [this] {
        mLiveTimer.stop();
        mNoAnswer = false;
        mResultViews->ClearResult();
        mResultViews->RunStarted();
    });
    // The stop draws every sample once more through the statistics' view refresh; a list that
    // followed the run still shows its last row.
    connect(&mRun, &AcquisitionRun::runStopped, this, [this] {
        mLiveTimer.stop();
        mResultViews->CalcResult();
        // Graph type 2 is the list, as in DrawLiveView. A saved run was not followed live, so its
        // list is not moved to the end.
        if (!mRun.IsShowingSavedRun() && mRun.mShowAD && mResultViews->GraphTypeIndex() == 2)
            mResultViews->SelectLastRow();
    });
    // The flag makes RefreshRunControls show the no-answer line in place of the run's own result
    // text until the silence ends or another run starts.
    connect(&mRun, &AcquisitionRun::silenceChanged, this, [this](bool silent) {
        mNoAnswer = silent;
        RefreshRunControls();
    });
    // Single-shot: ShowLiveSample starts it for the first sample after a frame, so an idle run
    // causes no redraws.
    mLiveTimer.setSingleShot(true);
    mLiveTimer.setInterval(cLiveFrameMs);
    connect(&mLiveTimer, &QTimer::timeout, this, &ADINControlWindow::DrawLiveView);
    connect(&mRun, &AcquisitionRun::sampleTaken, this, &ADINControlWindow::ShowLiveSample);
    // The slider reports the new value back to the run through SensitiveSD_ValueChanged. This does
    // not go round in circles, since setValue with an unchanged value emits nothing.
    connect(&mRun, &AcquisitionRun::sensitiveReset, SensitiveSD, &QSlider::setValue);
    // Makes the run known to the shared LinkTurn, which AcquisitionPB_Action asks before a start.
    LinkTurn::Instance().Watch(mRun);
}

// Left to QWidget, the children would be deleted in the base destructor, which runs after members
// such as mRun are gone. They are therefore deleted here by hand; each one leaves the children
// list as it dies, which ends the loop.
ADINControlWindow::~ADINControlWindow()
{
    mLiveTimer.stop();
    // The result views read the engine: they and every control go before the engine does.
    while (!children().isEmpty())
        delete children().first();
    mResultViews = nullptr;
}

// Marks the window as the whole program, so that closing it also quits the application.
void ADINControlWindow::OpenAsStandAlone()
{
    mCloseAndQuit = true;
    show();
}

void ADINControlWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    Event_Close();
}

void ADINControlWindow::Event_Close()
{
    // A run ends with the window: the port is let go before the program quits.
    mRun.AcquisitionStop();
    if (mCloseAndQuit)
        QCoreApplication::quit();
}

// The link is checked only when no run is on, so the button can still stop a run whatever LinkTurn
// says. A refused start beeps and changes nothing.
void ADINControlWindow::AcquisitionPB_Action()
{
    // The scope's run, or the program read-out, has the link.
    if (!mRun.IsRunning() && !LinkTurn::Instance().IsFreeFor(&mRun)) {
        Module1::Beep();
        return;
    }
    mRun.AcquisitionPB_Action();
}

// Goes through the button's action so that the link check applies here too. The guard keeps a
// second call from acting as a press during a run.
void ADINControlWindow::AcquisitionStart()
{
    if (!mRun.IsRunning())
        AcquisitionPB_Action();
}

void ADINControlWindow::AcquisitionStop()
{
    mRun.AcquisitionStop();
}

void ADINControlWindow::Timer1_Action()
{
    mRun.Timer1_Action();
}

void ADINControlWindow::GetControllerValue()
{
    mRun.GetControllerValue();
}

// Signals are blocked while the list is filled, and ChangeTaget is then called once for row 0.
// Separators take up rows of their own, so a row number in the box is the same row number in
// AcquisitionSettings.
void ADINControlWindow::TargetPM_Open()
{
    const QSignalBlocker blocker(TargetPM);
    TargetPM->clear();
    for (int row = 0; row < AcquisitionSettings::cTargetRowCount; ++row) {
        if (AcquisitionSettings::IsSeparatorRow(row))
            TargetPM->insertSeparator(row);
        else
            TargetPM->addItem(AcquisitionSettings::TargetRowText(row));
    }
    TargetPM->setCurrentIndex(0);
    ChangeTaget();
}

void ADINControlWindow::TargetPM_Change()
{
    ChangeTaget();
}

// Copies everything the chosen row implies into the run: command, data, address, maximum and name.
// The address text is passed along because a row may take its address from the field.
// mAppliedTargetRow remembers the last valid row, to go back to when a row is refused.
void ADINControlWindow::ChangeTaget()
{
    const int row = TargetPM->currentIndex();
    const AcquisitionSettings::TargetRequest request = AcquisitionSettings::TargetRowRequest(row, AddressEF->text());
    if (!request.mValid) {
        // Separator rows cannot be chosen: the row applied before stays.
        const QSignalBlocker blocker(TargetPM);
        // Blocked, because the restored index would otherwise run this method again.
        TargetPM->setCurrentIndex(mAppliedTargetRow);
        return;
    }
    mAppliedTargetRow = row;
    mRun.mCmd = request.mCmd;
    mRun.mControllerData = request.mControllerData;
    // A row that sets no address leaves the run's last one in place.
    if (request.mSetsAddress)
        mRun.mAddress = request.mAddress;
    mRun.mMaxValue = request.mMaxValue;
    mRun.mTargetText = TargetPM->itemText(row);
    // Besides the look, this decides whether AddressEF_TextChange passes edits on to the run.
    AddressEF->setEnabled(request.mAddressControls);
    AddressST->setEnabled(request.mAddressControls);
    AddressUD->setEnabled(request.mAddressControls);
    AddressPM->setEnabled(request.mAddressControls);
}

qint32 ADINControlWindow::HexAddressToNum(const QString &text)
{
    return AcquisitionSettings::HexAddressToNum(text);
}

void ADINControlWindow::AddressEF_TextChange()
{
    // A widget also counts as disabled while its parent is. With SettingCV disabled during a run,
    // a change of the text therefore leaves the run's address alone.
    if (AddressEF->isEnabled())
        mRun.mAddress = HexAddressToNum(AddressEF->text());
}

void ADINControlWindow::AddressUD_Up()
{
    // Setting the text raises textChanged, and AddressEF_TextChange then updates the run's
    // address.
    AddressEF->setText(AcquisitionSettings::StepAddressText(AddressEF->text(), +1));
}

void ADINControlWindow::AddressUD_Down()
{
    AddressEF->setText(AcquisitionSettings::StepAddressText(AddressEF->text(), -1));
}

void ADINControlWindow::AddressPM_Open()
{
    const QSignalBlocker blocker(AddressPM);
    AddressPM->addItems(cNamedAddresses);
    AddressPM->setCurrentIndex(-1);
    AddressPM->view()->setMinimumWidth(AddressPM->view()->sizeHintForColumn(0) + 24);
}

// Clearing the selection at the end lets the same row be picked twice in a row. It also calls this
// handler again, with row -1, which returns at the check. PopupMenu1_Change and PopupMenu3_Change
// work the same way.
void ADINControlWindow::AddressPM_Change()
{
    const int row = AddressPM->currentIndex();
    if (row < 0)
        return;
    AddressEF->setText(AcquisitionSettings::NamedAddressText(AddressPM->itemText(row)));
    AddressPM->setCurrentIndex(-1);
}

void ADINControlWindow::PopupMenu1_Change()
{
    const int row = PopupMenu1->currentIndex();
    if (row < 0)
        return;
    // EditField1_TextChange reads the interval from this text, so the run follows without further
    // code here.
    EditField1->setText(PopupMenu1->itemText(row));
    PopupMenu1->setCurrentIndex(-1);
}

void ADINControlWindow::EditField1_Open()
{
    // The field got its text of 500 before its signal was connected, so the run's interval is read
    // from it here.
    mRun.mInterval = AcquisitionSettings::IntervalFromText(EditField1->text());
}

void ADINControlWindow::EditField1_TextChange()
{
    mRun.mInterval = AcquisitionSettings::IntervalFromText(EditField1->text());
}

void ADINControlWindow::PopupMenu3_Change()
{
    const int row = PopupMenu3->currentIndex();
    if (row < 0)
        return;
    EditField3->setText(PopupMenu3->itemText(row));
    PopupMenu3->setCurrentIndex(-1);
}

void ADINControlWindow::EditField3_Open()
{
    // Set directly instead of being parsed from the word shown; the blocker keeps the text from
    // being read back as a change.
    mRun.mTotal = AcquisitionRun::cNoAutoStop;
    const QSignalBlocker blocker(EditField3);
    EditField3->setText(QStringLiteral("しない"));
}

void ADINControlWindow::EditField3_TextChange()
{
    mRun.mTotal = AcquisitionSettings::TotalFromText(EditField3->text());
}

void ADINControlWindow::ShowAdCB_Action()
{
    mRun.mShowAD = ShowAdCB->isChecked();
}

void ADINControlWindow::SensitiveSD_ValueChanged()
{
    mRun.SensitiveSD_ValueChanged(SensitiveSD->value());
}

void ADINControlWindow::ResultST_Open()
{
    ResultST->clear();
}

// Sets the controls from the run's current state alone, so it may be called at any time and in any
// order. It does not touch whether the button is enabled; that belongs to ShowLinkJob and
// EndLinkJob.
void ADINControlWindow::RefreshRunControls()
{
    const bool running = mRun.IsRunning();
    AcquisitionPB->setText(mRun.AcquisitionPBCaption());
    SettingCV->setEnabled(!running);
    ResultGB->setEnabled(running);
    FitLabel::SetText(*ResultST, mNoAnswer ? NoAnswerLine() : mRun.mResultST);
    // The bar's range is an int; counts past it leave the bar full.
    const int maximum = int(std::min<quint32>(mRun.mCmdPBMaximum, quint32(std::numeric_limits<int>::max())));
    // With a maximum of 0 the range is 0 to 0, which Qt draws as a busy bar without a percentage.
    CmdPB->setRange(0, maximum);
    // Capped at the maximum, since QProgressBar ignores values outside its range: 120 of 100 shows
    // as 100.
    CmdPB->setValue(int(std::min<quint32>(mRun.mCmdPBValue, quint32(maximum))));
    CmdPB->setVisible(mRun.mCmdPBVisible);
}

// Borrows the result line and the bar for another job on the link, and locks the button and the
// settings meanwhile. The maximum is raised to at least 1, so that an empty job does not turn into
// a busy bar: value 7 of maximum 0 shows as 1 of 1. EndLinkJob has to follow, or the button stays
// locked.
void ADINControlWindow::ShowLinkJob(const QString &text, int value, int maximum)
{
    AcquisitionPB->setEnabled(false);
    SettingCV->setEnabled(false);
    ResultGB->setEnabled(true);
    FitLabel::SetText(*ResultST, text);
    CmdPB->setRange(0, std::max(maximum, 1));
    CmdPB->setValue(std::clamp(value, 0, std::max(maximum, 1)));
    CmdPB->setVisible(true);
}

void ADINControlWindow::EndLinkJob()
{
    // RefreshRunControls restores the rest from the run's state but leaves the button's lock
    // alone.
    AcquisitionPB->setEnabled(true);
    RefreshRunControls();
}

QString ADINControlWindow::NoAnswerLine() const
{
    return mRun.NoAnswerLine();
}

bool ADINControlWindow::ShowSavedRun(SavedRun run, const QString &file)
{
    // Read before the data is moved out of run in the next statement.
    const qint64 count = run.mData.UBound();
    const bool shown = mRun.ShowSavedRun(std::move(run.mData), run.mTargetName, run.mMaxValue);
    if (!shown)
        return false;
    // Done only after the run has accepted the data, so a refusal leaves the window as it was. If
    // the row differs from the current one, selecting it runs ChangeTaget, and the settings follow
    // the saved target. A name without a row leaves the selection alone.
    const int row = AcquisitionSettings::FindTargetRow(run.mTargetName);
    if (row >= 0 && !AcquisitionSettings::IsSeparatorRow(row))
        TargetPM->setCurrentIndex(row);
    mNoAnswer = false;
    // For a file run.dat with 120 samples at 499.6 ms the line reads run.dat: 120件 / 500ms.
    mRun.mResultST = QStringLiteral("%1: %2件 / %3ms")
                            .arg(QFileInfo(file).fileName())
                            .arg(count)
                            .arg(std::llround(mRun.mAcqireSpeed));
    RefreshRunControls();
    return true;
}

// The index is not needed, because the frame draws everything up to the newest sample. Samples
// that arrive while the timer runs share its frame; restarting the timer for each one would put
// the frame off for as long as samples came quickly.
void ADINControlWindow::ShowLiveSample(qint64 index)
{
    Q_UNUSED(index);
    if (!mLiveTimer.isActive())
        mLiveTimer.start();
}

void ADINControlWindow::DrawLiveView()
{
    // The run may have ended while the frame was pending; the runStopped handler does the last
    // drawing.
    if (!mRun.IsRunning())
        return;
    // Every sample taken so far reaches the view, however many came since the last frame.
    if (mResultViews->GraphTypeIndex() == 2) {
        // The list is brought up to the newest sample and scrolled by selecting its last row,
        // while the graph types are drawn anew as a whole.
        mResultViews->AddResList(mRun.mData.UBound());
        mResultViews->SelectLastRow();
    } else {
        mResultViews->MakeResultGraph();
    }
}

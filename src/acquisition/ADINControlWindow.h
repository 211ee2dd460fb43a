#pragma once

#include "AcquisitionRun.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;
class ResultViews;
class SavedRun;

// The main window: settings panel, engine controls and the result views. It only binds its
// controls to the engine; the engine and the panel's rules run without it.
class ADINControlWindow : public QWidget
{
    Q_OBJECT

public:
    // Live redraws are gathered to at most one per screen frame.
    static constexpr int cLiveFrameMs = 16;

    explicit ADINControlWindow(QWidget *parent = nullptr);
    ~ADINControlWindow() override;

    // Marks the window as the application's main window and shows it.
    void OpenAsStandAlone();

    // The run, forwarded.
    void AcquisitionPB_Action();
    void AcquisitionStart();
    void AcquisitionStop();
    void Timer1_Action();
    void GetControllerValue();

    // Settings panel.
    void ChangeTaget();
    static qint32 HexAddressToNum(const QString &text);
    void AddressUD_Up();
    void AddressUD_Down();

    // The link works on a job of its own (the program read-out): the live line shows its text
    // and progress, and no run can be started until EndLinkJob.
    void ShowLinkJob(const QString &text, int value, int maximum);
    void EndLinkJob();

    // Makes a run read from file the last run: statistics and views, its target chosen in the
    // target list when the list has it, the file's name and sample count in the live line.
    // Refused (false) during a run.
    bool ShowSavedRun(SavedRun run, const QString &file);
    // What the live line says while the board does not answer.
    QString NoAnswerLine() const;

    // The run as this window keeps it; the engine itself works on the link's thread.
    AcquisitionRun &run() { return mRun; }
    const AcquisitionRun &run() const { return mRun; }
    ResultViews &resultViews() { return *mResultViews; }

    bool mCloseAndQuit = false;

    // Controls at their fixed places; the result controls belong to the result views.
    QWidget *SettingCV = nullptr;
    QLabel *StaticText1 = nullptr;
    QComboBox *TargetPM = nullptr;
    QLabel *AddressST = nullptr;
    QLineEdit *AddressEF = nullptr;
    // The up/down arrows: a pair of arrow buttons on one small control.
    QWidget *AddressUD = nullptr;
    QToolButton *AddressUDUp = nullptr;
    QToolButton *AddressUDDown = nullptr;
    QComboBox *AddressPM = nullptr;
    QLabel *StaticText2 = nullptr;
    QLineEdit *EditField1 = nullptr;
    QComboBox *PopupMenu1 = nullptr;
    QLabel *StaticText4 = nullptr;
    QLineEdit *EditField3 = nullptr;
    QComboBox *PopupMenu3 = nullptr;
    QGroupBox *ResultGB = nullptr;
    QLabel *ResultST = nullptr;
    QProgressBar *CmdPB = nullptr;
    QPushButton *AcquisitionPB = nullptr;
    QCheckBox *ShowAdCB = nullptr;
    QFrame *Separator1 = nullptr;
    QSlider *SensitiveSD = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Event_Close();
    void TargetPM_Open();
    void TargetPM_Change();
    void AddressEF_TextChange();
    void AddressPM_Open();
    void AddressPM_Change();
    void PopupMenu1_Change();
    void EditField1_Open();
    void EditField1_TextChange();
    void PopupMenu3_Change();
    void EditField3_Open();
    void EditField3_TextChange();
    void ShowAdCB_Action();
    void SensitiveSD_ValueChanged();
    void ResultST_Open();
    void RefreshRunControls();
    void ShowLiveSample(qint64 index);
    void DrawLiveView();

    AcquisitionRun mRun;
    ResultViews *mResultViews = nullptr;
    // The row applied last; separator rows fall back to it.
    int mAppliedTargetRow = 0;
    // Runs while samples wait to be drawn: a redraw per sample of a long run costs more than
    // the samples take to arrive, and the engine must not wait for the screen.
    QTimer mLiveTimer;
    // The board has not answered for a second: the line says so, instead of showing an old value
    // as if it were current.
    bool mNoAnswer = false;
};

#pragma once

#include "acquisition/AcquisitionRun.h"
#include "LimitWatch.h"
#include "ScopeChannel.h"
#include "link/LineHealth.h"
#include "ScopeRun.h"
#include "ScopeSettings.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableWidget;
class ScopePlot;

// The scope: several channels acquired in turn by the engine (one exchange at a time, one cycle
// per interval), all shown channels live on one time axis, with pause, zoom, cursors, markers,
// statistics per channel, files and profiles. Its settings are kept in a file of its own.
//
// Watching unattended: a sample beyond its channel's limits turns the trace and the live value red
// and each crossing becomes a marker (with a sound and a flag in the title while the window is not
// in front); with "ケーブルが抜けても続ける" a run rides through a port that goes away; the line's
// health is shown while it runs and after.
class ScopeWindow : public QMainWindow
{
    Q_OBJECT

public:
    // What a file dialog is asked: its title, the file types offered (the first chosen at first),
    // and for a file to write (mSave) the name offered in the folder the dialog starts in.
    struct FileRequest
    {
        QString mTitle;
        QStringList mFilters;
        QString mSuggestedName;
        bool mSave = false;
    };
    // Asks for a file. Empty means cancelled.
    using FileDialog = std::function<QString(QWidget *window, const FileRequest &request)>;
    // Asks for a marker's note; false means cancelled.
    using NoteDialog = std::function<bool(QWidget *window, QString &note)>;
    // Asks for a channel's setup; false means cancelled.
    using ChannelDialog = std::function<bool(QWidget *window, ScopeChannel &channel, bool targetFixed)>;

    // Live frames at most every other screen frame: the eye gains nothing from more.
    static constexpr int cLiveFrameMs = 33;
    static constexpr int cStatisticsPeriodMs = 500;

    // The platform's dialogs as the main window's: starting in the folder a file was last chosen in.
    static QString PlatformFileDialog(QWidget *window, const FileRequest &request);

    explicit ScopeWindow(QWidget *parent = nullptr);
    ~ScopeWindow() override;

    // The acquisition as this window keeps it; the engine works on the link's thread.
    AcquisitionRun &Acquisition() { return mAcquisition; }
    const ScopeRun &Run() const { return mRun; }
    ScopePlot *Plot() const { return mPlot; }

    const QList<ScopeChannel> &Channels() const { return mRun.Channels(); }
    // A new setup; the run so far is kept where the targets are the same, otherwise emptied.
    void SetChannels(const QList<ScopeChannel> &channels);
    void AddChannel(const ScopeChannel &channel);
    void SetChannel(int c, const ScopeChannel &channel);
    void RemoveChannel(int c);
    void SetIntervalText(const QString &text);

    // The start button: starts a run of the channels, or stops the one going on.
    void AcquisitionPB_Action();
    // Puts a marker at the newest row (live) or at the cursor line (paused), with a note asked for.
    void DropMarker();
    // Pauses the view (acquisition goes on) or follows the newest samples again.
    void SetPaused(bool paused);
    bool IsPaused() const;

    // Files and profiles; false, with a message to the person, when they fail.
    bool OpenFile(const QString &file);
    bool SaveFile(const QString &file);
    bool LoadProfile(const QString &file);
    bool SaveProfile(const QString &file);
    // The rows of the visible time range with their heading, as tab-separated text.
    QByteArray VisibleRowsText() const;
    void CopyRows();

    // A run taken (or a file's run with markers changed) that has not been saved since; the run
    // going on counts as one. Losing it is asked first, as the main window asks.
    bool HasUnsavedRun() const;

    // Watching a run that another computer publishes, read-only: no port is used, nothing can
    // start a run or change its targets, and the rest (cursors, markers, limits, statistics,
    // saving) works as for a run of its own. source names it in the title. False when the person
    // would rather keep a run not saved yet.
    bool BeginRemote(const QString &source);
    bool IsRemote() const { return mRemote; }
    // The remote run's channels; a setup of other targets starts its rows afresh.
    void SetRemoteChannels(const QList<ScopeChannel> &channels, double intervalMs);
    // A cycle as it came; its times are the publisher's wall clock (µs since the epoch).
    void AddRemoteCycle(const AcquisitionCycle &cycle);
    void AddRemoteMarker(const QString &note, double micros);
    // What the status line says instead of the live line (a broker away, the recording stopped);
    // empty: the live line again.
    void SetRemoteStatus(const QString &text);
    void EndRemote();

    // Where the scope's own runs are published too; empty: nowhere.
    QString PublishUrl() const;
    // How publishing goes, under its field.
    void SetPublishState(const QString &text);

    void SetFileDialog(FileDialog dialog);
    void SetNoteDialog(NoteDialog dialog);
    void SetChannelDialog(ChannelDialog dialog);

    // Controls, by the names the tests find them by.
    QPushButton *AcquisitionPB = nullptr;
    QLineEdit *IntervalEF = nullptr;
    QLineEdit *CountEF = nullptr;
    QComboBox *SpanPM = nullptr;
    QPushButton *PausePB = nullptr;
    QPushButton *HomePB = nullptr;
    QComboBox *ZoomPM = nullptr;
    QCheckBox *SharedCB = nullptr;
    QPushButton *MarkerPB = nullptr;
    QTableWidget *ChannelTW = nullptr;
    QPushButton *AddPB = nullptr;
    QPushButton *EditPB = nullptr;
    QPushButton *RemovePB = nullptr;
    QComboBox *RangePM = nullptr;
    QTableWidget *StatisticsTW = nullptr;
    QTableWidget *MarkerTW = nullptr;
    QPushButton *RemoveMarkerPB = nullptr;
    QCheckBox *RideCB = nullptr;
    QCheckBox *SoundCB = nullptr;
    QLineEdit *PublishEF = nullptr;
    QLabel *PublishST = nullptr;
    QLabel *HealthST = nullptr;
    QLabel *ResultST = nullptr;

Q_SIGNALS:
    // "リモート..." was chosen: the program asks where and begins watching.
    void remoteRequested();
    // The person stopped watching a remote run (ストップ, or the window closed).
    void remoteEnded();
    // A limit crossing or a port gap of the scope's own run, at micros on the run's clock.
    void markerTaken(const QString &note, double micros);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum ChannelColumn { cColumnShown, cColumnName, cColumnTarget, cColumnConversion, cColumnRange, cColumnLimits, cChannelColumnCount };
    static const QString cTitle;
    // The live view's spans, µs; 0 follows the whole run.
    static const QList<std::pair<QString, double>> cSpans;

    // The parts of the window are in ScopeWindowControls.cpp (controls, wiring and settings),
    // ScopeWindowFiles.cpp (menus, files and profiles), ScopeWindowWatch.cpp (limits, a lost port,
    // the line's health) and ScopeWindowTables.cpp (the side tables); the run here.
    void createControls();
    void createMenus();
    void restoreSettings();
    void keepSettings();
    void runStarted();
    void cycleTaken(const AcquisitionCycle &cycle);
    // A cycle into the run, the limits and the live line; startMicros is the run's start on the
    // cycle's clock, speedMs the average time between cycles.
    void showCycle(const AcquisitionCycle &cycle, double startMicros, double speedMs);
    // A run of its own or a remote one is being taken: the targets stay.
    bool isTaking() const { return mAcquisition.IsRunning() || mRemote; }
    void placeRemoteMarkers();
    void runStopped();
    void drawFrame();
    // The board has (not) answered for a second.
    void silenceChanged(bool silent);
    void refreshControls();
    void refreshChannels();
    void refreshStatistics();
    void refreshMarkers();
    // Widens the side panel until its tables show every column, unless the person set its width.
    void fitSidePanel();
    void editChannel(int c);
    // Home: the whole run, paused while it goes on.
    void fitAll();
    void portAway();
    void portBack(double awayMicros);
    // A crossing out of a channel's limits while nobody looks at the window: a sound if asked
    // for, and a flag in the title until the window is in front again.
    void alarm();
    void refreshHealth();
    // Plain text in the status line, which shows the live line as rich text.
    void showStatus(const QString &text);
    void setTitle(const QString &title);
    void fail(const QString &message, const QString &explanation);
    // Asks whether the unsaved run may go (action names what replaces it); true when there is none
    // to lose or the person lets it go.
    bool mayDiscardRun(const QString &title, const QString &message, const QString &action);
    // The markers or samples changed since the run was last saved or opened.
    void runEdited();
    // Whether a setup of these channels keeps the run's samples (the same targets in order).
    bool keepsRun(const QList<ScopeChannel> &channels) const;
    // Asks for a file; a name to write without one of the extensions gets the first.
    QString askFile(const QString &title, const QStringList &filters, const QStringList &extensions, bool save);

    AcquisitionRun mAcquisition;
    LimitWatch mLimits;
    ScopeRun mRun;
    ScopeSettings mSettings;
    ScopePlot *mPlot = nullptr;
    QSplitter *mSplitter = nullptr;
    bool mSideSetByHand = false;
    QString mLiveLine;
    // Live frames: at most one every cLiveFrameMs.
    QElapsedTimer mSinceFrame;
    QElapsedTimer mSinceStatistics;
    bool mFillingTables = false;
    bool mMarkersChanged = false;
    // The window's title without the flag of a crossing.
    QString mTitle;
    // While the port is away: the row the gap follows (-1 before any), and what the status says.
    qint64 mAwayRow = -1;
    QString mAwayText;
    bool mHealthShown = false;
    // Watching a remote run: its first cycle's time (µs) and what its status line says.
    bool mRemote = false;
    double mRemoteStart = -1.0;
    qint64 mRemoteCycles = 0;
    QString mRemoteStatus;
    // Markers of the remote run whose cycles have not come yet: their time (µs) and note.
    QList<std::pair<double, QString>> mRemoteMarkers;
    // The run and the profile last opened or saved here: a save dialog offers their names.
    QString mDataFile;
    QString mProfileFile;
    bool mRunUnsaved = false;
    FileDialog mFileDialog;
    NoteDialog mNoteDialog;
    ChannelDialog mChannelDialog;
};

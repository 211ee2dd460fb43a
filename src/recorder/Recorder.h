#pragma once

#include "RecorderOptions.h"
#include "RecorderPrompts.h"

#include "acquisition/AcquisitionCycle.h"
#include "scope/LimitWatch.h"
#include "scope/ScopeStatistics.h"
#include "link/LinkThread.h"
#include "link/ProgramReadOut.h"
#include "results/RunningStatistics.h"

#include <QList>
#include <QPair>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <memory>

class AcquisitionRun;
class DemoBoard;
class LinkThread;
class PreferClass;
class RecorderOutput;
class RecorderPublishing;

// The command-line recorder without its process: the link, the engine, the statistics and the
// export rows of the window, driven by options instead of controls. The link and the engine work
// on a thread of their own, so that writing the file never holds a byte back. Live line and errors go to
// the error stream, the statistics block to the output stream. It keeps no samples: rows go to the
// output file as they come and the statistics are counted on the way, so a run of any length
// takes the same memory.
class Recorder : public QObject
{
    Q_OBJECT

public:
    explicit Recorder(const RecorderOptions &options, std::FILE *out = stdout, std::FILE *err = stderr,
                      QObject *parent = nullptr);
    ~Recorder() override;

    // Opens the port and starts the run or the read-out; false when it ended at once (then
    // Status() tells why and finished has been emitted).
    bool Start();
    // Like "ストップ": the samples so far are kept, written and summed up.
    void Stop();
    int Status() const { return mStatus; }
    bool IsFinished() const { return mFinished; }

    AcquisitionRun &Run() { return *mRun; }

Q_SIGNALS:
    void finished(int status);

private:
    bool startRecording();
    bool startReadOut();
    void runStopped();
    void cycleTaken(const AcquisitionCycle &cycle);
    void exchangeLost();
    void flushOutput();
    // What the output has to tell about the files (kept from before, past a workbook's rows).
    void sayOutputNotes();
    void portAway();
    void portBack();
    void silenceChanged(bool silent);
    // Each crossing of a limit on the error stream; their notes for the row's "Marker" cell.
    QString sayCrossings(const AcquisitionCycle &cycle);
    QString portText() const;
    void failPortUnopened();
    // waitedSeconds: how long a run waited for the first answer; 0 for a read-out, which gives up
    // at its first lost exchange.
    void failNoAnswer(double waitedSeconds = 0.0);
    void noAnswerWaitOver();
    void readOutFailed(ProgramReadOut::Failure failure);
    void outOfStep();
    void programRead(const QByteArray &program);
    void showReadOutProgress(const QString &text, int value, int maximum);
    void showLiveLine();
    // The engine's live line, with the profile's names and units when there is one.
    QString namedLiveLine(const QString &line) const;
    // Target t's statistics, converted as its channel says.
    ScopeStatistics statisticsOf(qsizetype t) const;
    // Draws text in place on a terminal, as a line of its own otherwise.
    void drawLiveLine(const QString &text);
    void printStatistics();
    // Resolves the path to the name the link finds it by; false when it does not exist.
    bool choosePort();
    // Ends the live line on a terminal, then says text on its own line after the program's name.
    void endLiveLine();
    void say(const QString &text);
    void fail(int status, const QString &message);
    void finish(int status);

    RecorderOptions mOptions;
    std::FILE *mOut;
    std::FILE *mErr;
    bool mErrIsTerminal = false;

    std::unique_ptr<DemoBoard> mDemo;
    std::unique_ptr<PreferClass> mPref;
    RecorderPrompts mPrompts;
    std::unique_ptr<LinkThread> mLinkThread;
    std::unique_ptr<AcquisitionRun> mRun;
    std::unique_ptr<RecorderOutput> mOutput;
    // With --publish: the broker that gets every cycle too.
    std::unique_ptr<RecorderPublishing> mPublishing;
    // One per target, counted as the answers come.
    QList<RunningStatistics> mStatistics;
    QTimer mFlushTimer;
    // Why the output could not be written on, once that happened.
    QString mOutputProblem;
    // Runs from the moment a board that has never answered is said to be silent.
    QTimer mNoAnswerTimer;
    bool mGaveUpOnPort = false;
    // The profile's limits: where each channel is, and how often it went out and came back in.
    LimitWatch mLimits;
    QList<QPair<int, int>> mCrossings;

    QString mShownLine;
    AcquisitionCycle mLastCycle;
    bool mLineOpen = false;
    // The run has stopped: its last live line is drawn and ended, and nothing is drawn after it.
    bool mLiveLineDone = false;
    bool mNoAnswer = false;
    // Why a run that had answers ended early: silence, or the link out of step with the board.
    bool mFellSilent = false;
    bool mOutOfStep = false;
    bool mFinished = false;
    int mStatus = RecorderOptions::cExitOk;
    LinkThread::Unique<ProgramReadOut> mReadOut;
};

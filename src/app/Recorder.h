#pragma once

#include "RecorderOptions.h"
#include "RecorderPrompts.h"

#include <QObject>

#include <cstdio>
#include <memory>

class AcquisitionEngine;
class DemoBoard;
class PreferClass;
class ProgramReadOut;
class ResultListModel;
class TransSepaWindow;

// The command-line recorder without its process: the link, the engine, the statistics and the
// export writer of the window, driven by options instead of controls. Live line and errors go to
// the error stream, the statistics block to the output stream.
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

    AcquisitionEngine &Engine() { return *mEngine; }

Q_SIGNALS:
    void finished(int status);

private:
    bool startRecording();
    bool startReadOut();
    void runStopped();
    void programRead(const QByteArray &program);
    void showLiveLine();
    void printStatistics();
    // Resolves the path to the name the link finds it by; false when it does not exist.
    bool choosePort();
    void fail(int status, const QString &message);
    void finish(int status);

    RecorderOptions mOptions;
    std::FILE *mOut;
    std::FILE *mErr;
    bool mErrIsTerminal = false;

    std::unique_ptr<DemoBoard> mDemo;
    std::unique_ptr<PreferClass> mPref;
    RecorderPrompts mPrompts;
    std::unique_ptr<TransSepaWindow> mLink;
    std::unique_ptr<AcquisitionEngine> mEngine;
    std::unique_ptr<ResultListModel> mList;

    QString mShownLine;
    bool mLineOpen = false;
    bool mNoAnswer = false;
    bool mFinished = false;
    int mStatus = RecorderOptions::cExitOk;
    std::unique_ptr<ProgramReadOut> mReadOut;
};

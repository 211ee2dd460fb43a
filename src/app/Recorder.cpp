/*
 * Carries out one recording or one program read-out and turns its outcome into an exit status.
 * Start() sets the process-wide settings, settles the port, tests the output path, builds the link
 * and then takes one of the two branches, depending on whether mReadProgram is set. From there
 * signals drive it: runStopped() ends a recording, programRead() or a silent board ends a
 * read-out. All endings pass through finish(), directly or by way of fail(). mLineOpen remembers
 * that the terminal's current line still lacks its newline, so that later text starts on a fresh
 * one.
 */
#include "Recorder.h"

#include "DemoBoard.h"
#include "ProgramReadOut.h"
#include "acquisition/AcquisitionEngine.h"
#include "acquisition/AcquisitionSettings.h"
#include "link/TransSepaWindow.h"
#include "platform/MicroClock.h"
#include "platform/SerialPortService.h"
#include "results/AtomicWriter.h"
#include "results/ExportFormat.h"
#include "results/ResultListModel.h"
#include "results/ResultStatistics.h"
#include "settings/PreferClass.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcRecorder, "marnook.recorder")

namespace {

// Flushed on each call because the live line has no newline and would otherwise wait in the
// stream's buffer.
void put(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Empty when file can be written, otherwise why not. Nothing is left behind by the probe.
QString outputProblem(const QString &file)
{
    const QFileInfo info(file);
    if (info.isDir())
        return QStringLiteral("出力ファイルに書き込めません: %1 (フォルダです)").arg(file);
    // absolutePath() resolves a bare name against the current directory, so "out.csv" tests that
    // directory.
    if (!QFileInfo(info.absolutePath()).isDir())
        return QStringLiteral("出力ファイルに書き込めません: %1 (フォルダが見つかりません)").arg(file);
    // QSaveFile opens a temporary file beside the target, so this tries out the folder without
    // touching the contents of an existing file.
    QSaveFile probe(file);
    if (!probe.open(QIODevice::WriteOnly))
        return QStringLiteral("出力ファイルに書き込めません: %1 (%2)").arg(file, probe.errorString());
    probe.cancelWriting();
    if (info.exists() && !info.isWritable())
        return QStringLiteral("出力ファイルに書き込めません: %1 (書き込みの権限がありません)").arg(file);
    return {};
}

}

Recorder::Recorder(const RecorderOptions &options, std::FILE *out, std::FILE *err, QObject *parent)
    : QObject(parent), mOptions(options), mOut(out), mErr(err)
{
    mErrIsTerminal = ::isatty(::fileno(err)) == 1;
}

Recorder::~Recorder()
{
    // Users go before what they use: the read-out refers to the link and the list to the engine.
    // The port is closed while the link still exists.
    mReadOut.reset();
    mList.reset();
    mEngine.reset();
    if (mLink)
        mLink->RbPortClose(true);
    mLink.reset();
    // The globals are cleared only while they still point at this object's members, so settings
    // installed since by someone else survive.
    if (&Module1::Prompts() == &mPrompts)
        Module1::SetPrompts(nullptr);
    if (gPref == mPref.get())
        gPref = nullptr;
}

bool Recorder::Start()
{
    // A preferences store in memory only: the recorder never touches the window's settings.
    mPref = std::make_unique<PreferClass>(QString());
    // These globals are in place before the link and the engine are built. gPref only borrows the
    // store; mPref owns it.
    gPref = mPref.get();
    gEOM = QByteArray("\r");
    gEOW = QByteArray("\r\n");
    Module1::SetPrompts(&mPrompts);

    if (mOptions.mDemo)
        mDemo = std::make_unique<DemoBoard>();
    if (!choosePort()) {
        fail(RecorderOptions::cExitPort, QStringLiteral("ポートが見つかりません: %1").arg(mOptions.mPort));
        return false;
    }
    // Tested before the port is opened, so a bad path is reported at once and not after a long
    // run. A recording without an output file skips the test.
    const QString file = mOptions.mReadProgram.isEmpty() ? mOptions.mOutput : mOptions.mReadProgram;
    if (!file.isEmpty()) {
        const QString problem = outputProblem(file);
        if (!problem.isEmpty()) {
            fail(RecorderOptions::cExitOutput, problem);
            return false;
        }
    }

    mLink = std::make_unique<TransSepaWindow>(Platform::serialPortService());
    return mOptions.mReadProgram.isEmpty() ? startRecording() : startReadOut();
}

bool Recorder::choosePort()
{
    SerialPortService &ports = Platform::serialPortService();
    SerialPortDescription chosen;
    if (mDemo) {
        chosen = mDemo->Port();
    } else {
        const QString path = mOptions.mPort;
        // Resolves symbolic links, so a link that points to a listed device finds that device. The
        // result is empty for a path that does not exist, hence the isEmpty() test below: two
        // missing paths would otherwise compare equal.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        // A system port is known by its short name; the link finds ports by name.
        for (int i = 0; i < ports.portCount() && chosen.isNull(); ++i) {
            const SerialPortDescription port = ports.portAt(i);
            if (port.mName == path || port.mInputDriverName == path
                || (!canonical.isEmpty() && QFileInfo(port.mInputDriverName).canonicalFilePath() == canonical))
                chosen = port;
        }
        if (chosen.isNull()) {
            if (!QFileInfo::exists(path))
                return false;
            // An existing path that the system does not list, such as a pseudo terminal, is
            // registered with the path itself as its name, so that it can be found by name like
            // the others.
            ports.addNamedPath(path);
            chosen = {path, path, path};
        }
    }
    mPref->mPortInfo = SerialPortInfo(chosen);
    return true;
}

bool Recorder::startRecording()
{
    mEngine = std::make_unique<AcquisitionEngine>(Platform::microClock());
    mList = std::make_unique<ResultListModel>(*mEngine);
    AcquisitionEngine &e = *mEngine;

    // mTargets must hold at least one entry here. A single target is passed through the engine's
    // separate fields alone; the list is handed over only from two targets on.
    const AcquisitionTarget &first = mOptions.mTargets.first();
    e.mCmd = first.mCmd;
    e.mControllerData = first.mControllerData;
    e.mAddress = first.mAddress;
    e.mMaxValue = first.mMaxValue;
    e.mTargetText = first.mName;
    if (mOptions.mTargets.size() > 1)
        e.mTargets = mOptions.mTargets;
    e.mInterval = mOptions.mIntervalMicros;
    e.mTotal = mOptions.mTotal;
    e.mShowAD = false;

    // Connected before the start, because the run may already end inside AcquisitionPB_Action().
    connect(&e, &AcquisitionEngine::displayChanged, this, &Recorder::showLiveLine);
    connect(&e, &AcquisitionEngine::runStopped, this, &Recorder::runStopped);
    connect(&e, &AcquisitionEngine::exchangeLost, this, [this] {
        // A board that has answered once and then falls silent is waited for, as in the window.
        if (mEngine->mCount == 0) {
            // Set before the stop, so that runStopped() reports the missing answer instead of
            // printing statistics of nothing.
            mNoAnswer = true;
            mEngine->AcquisitionStop();
        }
    });

    e.AcquisitionPB_Action();
    // An engine that is not running has either failed to open the port or already finished within
    // the call. In the second case the status is set and a second message would be wrong.
    if (!e.IsRunning() && !mFinished) {
        fail(RecorderOptions::cExitPort,
             QStringLiteral("ポートを開けません (使用中か権限がありません): %1").arg(mOptions.mDemo ? DemoBoard::PortName() : mOptions.mPort));
        return false;
    }
    return !mFinished;
}

void Recorder::Stop()
{
    if (mFinished)
        return;
    // With an engine, stopping is only requested here; runStopped() then prints, saves and
    // finishes. A read-out has no useful partial result, so it ends at once as interrupted and
    // finish() aborts it.
    if (mEngine) {
        if (mEngine->IsRunning())
            mEngine->AcquisitionStop();
        return;
    }
    fail(RecorderOptions::cExitInterrupted, QStringLiteral("プログラムの読込みを中断しました"));
}

void Recorder::showLiveLine()
{
    if (mOptions.mQuiet || !mEngine || mEngine->mResultST == mShownLine || mEngine->mResultST.isEmpty())
        return;
    mShownLine = mEngine->mResultST;
    if (mErrIsTerminal) {
        // The carriage return goes back to the line's start and the escape sequence erases the
        // rest: without it, "98" written over "1023" would read "9823".
        put(mErr, u'\r' + mShownLine + QStringLiteral("\033[K"));
        mLineOpen = true;
    } else {
        put(mErr, mShownLine + u'\n');
    }
}

void Recorder::runStopped()
{
    if (mLineOpen) {
        put(mErr, QStringLiteral("\n"));
        mLineOpen = false;
    }
    if (mNoAnswer) {
        fail(RecorderOptions::cExitNoAnswer,
             QStringLiteral("コントローラーが応答しません: %1 (電源と接続を確認して下さい)")
                 .arg(mOptions.mDemo ? DemoBoard::PortName() : mOptions.mPort));
        return;
    }
    printStatistics();

    int status = RecorderOptions::cExitOk;
    if (!mOptions.mOutput.isEmpty()) {
        // Brings the list up to date with the engine's samples before it is exported.
        mList->Rebuild();
        const QString problem = ExportFormat::Save(ExportFormat::FromFileName(mOptions.mOutput), *mList,
                                                   mOptions.mOutput, mEngine->mTargetName);
        if (!problem.isEmpty()) {
            fail(RecorderOptions::cExitOutput,
                 QStringLiteral("出力ファイルに書き込めません: %1 %2").arg(mOptions.mOutput, problem));
            return;
        }
    }
    // Checked last, so that a connection lost midway still leaves the statistics and the saved
    // samples. A failed save returns earlier and takes precedence.
    if (gTw && gTw->mPortLost) {
        fail(RecorderOptions::cExitPort, QStringLiteral("接続が切れました: %1").arg(mOptions.mPort));
        return;
    }
    finish(status);
}

void Recorder::printStatistics()
{
    if (mOptions.mQuiet)
        return;
    const ResultStatistics s = ResultStatistics::Compute(mEngine->mData);
    QString block;
    block += QStringLiteral("平均値: ") + s.AverageText() + u'\n';
    block += QStringLiteral("標準誤差: ") + s.StdDivText() + u'\n';
    block += QStringLiteral("最小値: ") + s.MinText() + u'\n';
    block += QStringLiteral("最大値: ") + s.MaxText() + u'\n';
    block += QStringLiteral("データ数: ") + s.CountText() + u'\n';
    block += QStringLiteral("合計値: ") + s.SumText() + u'\n';
    block += QStringLiteral("平均速度: ") + s.IntervalText(mEngine->mAcqireSpeed) + u'\n';
    put(mOut, block);
}

bool Recorder::startReadOut()
{
    mReadOut = std::make_unique<ProgramReadOut>(*mLink);
    connect(mReadOut.get(), &ProgramReadOut::finished, this, &Recorder::programRead);
    // The read-out has already aborted itself when it emits this, so the Abort() in finish() does
    // nothing then.
    connect(mReadOut.get(), &ProgramReadOut::boardSilent, this, [this] {
        fail(RecorderOptions::cExitNoAnswer,
             QStringLiteral("コントローラーが応答しません: %1 (電源と接続を確認して下さい)")
                 .arg(mOptions.mDemo ? DemoBoard::PortName() : mOptions.mPort));
    });
    // A cancelled start is reported like a port that could not be opened.
    if (mReadOut->Begin() != ProgramReadOut::cStarted) {
        fail(RecorderOptions::cExitPort,
             QStringLiteral("ポートを開けません (使用中か権限がありません): %1").arg(mOptions.mDemo ? DemoBoard::PortName() : mOptions.mPort));
        return false;
    }
    // A note for the person waiting; a script reads the status and the closing line.
    if (!mOptions.mQuiet && mErrIsTerminal) {
        put(mErr, QStringLiteral("プログラムを読込み中..."));
        mLineOpen = true;
    }
    return true;
}

void Recorder::programRead(const QByteArray &program)
{
    // Saved before the waiting line is closed; on failure fail() closes that line itself.
    const QString problem = AtomicWriter::SaveBytes(mOptions.mReadProgram, program);
    if (!problem.isEmpty()) {
        fail(RecorderOptions::cExitOutput,
             QStringLiteral("出力ファイルに書き込めません: %1 %2").arg(mOptions.mReadProgram, problem));
        return;
    }
    if (mLineOpen) {
        put(mErr, QStringLiteral("\n"));
        mLineOpen = false;
    }
    if (!mOptions.mQuiet)
        put(mErr, QString::number(program.size()) + QStringLiteral(" バイト\n"));
    finish(RecorderOptions::cExitOk);
}

// Prints even when quiet is set, since that option silences progress and statistics only. The
// prompts collected on the way go to the log, not to the user's message.
void Recorder::fail(int status, const QString &message)
{
    if (mLineOpen) {
        put(mErr, QStringLiteral("\n"));
        mLineOpen = false;
    }
    put(mErr, QStringLiteral("marnook-record: ") + message + u'\n');
    for (const QString &text : std::as_const(mPrompts.mMessages))
        qCInfo(lcRecorder).noquote() << text;
    finish(status);
}

void Recorder::finish(int status)
{
    // The first ending wins: later calls change neither the status nor emit finished again. The
    // flag is set before Abort() and the signal, so a call coming back in from either returns
    // here.
    if (mFinished)
        return;
    mFinished = true;
    mStatus = status;
    if (mReadOut)
        mReadOut->Abort();
    Q_EMIT finished(status);
}

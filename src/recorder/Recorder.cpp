#include "Recorder.h"

#include "DemoBoard.h"
#include "link/ProgramReadOut.h"
#include "RecorderOutput.h"
#include "acquisition/AcquisitionEngine.h"
#include "acquisition/AcquisitionSettings.h"
#include "acquisition/PortReconnect.h"
#include "link/TransSepaWindow.h"
#include "platform/MicroClock.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortService.h"
#include "platform/AtomicWriter.h"
#include "results/ExportFormat.h"
#include "results/NumberPattern.h"
#include "results/ResultStatistics.h"
#include "settings/PreferClass.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <unistd.h>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcRecorder, "marnook.recorder")

namespace {

void put(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Empty when file can be written, otherwise why not. Nothing is left behind by the probe.
QString outputProblem(const QString &file)
{
    const QString reason = AtomicWriter::WriteProblem(file);
    return reason.isEmpty() ? QString() : QStringLiteral("出力ファイルに書き込めません: %1 (%2)").arg(file, reason);
}

}

Recorder::Recorder(const RecorderOptions &options, std::FILE *out, std::FILE *err, QObject *parent)
    : QObject(parent), mOptions(options), mOut(out), mErr(err)
{
    mErrIsTerminal = ::isatty(::fileno(err)) == 1;
    mFlushTimer.setInterval(std::max(mOptions.mFlushMs, 1));
    connect(&mFlushTimer, &QTimer::timeout, this, &Recorder::flushOutput);
}

Recorder::~Recorder()
{
    mReadOut.reset();
    mFlushTimer.stop();
    mReconnect.reset();
    mEngine.reset();
    mOutput.reset();
    if (mLink)
        mLink->RbPortClose(true);
    mLink.reset();
    if (&Module1::Prompts() == &mPrompts)
        Module1::SetPrompts(nullptr);
    if (gPref == mPref.get())
        gPref = nullptr;
}

bool Recorder::Start()
{
    // A preferences store in memory only: the recorder never touches the window's settings.
    mPref = std::make_unique<PreferClass>(QString());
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
    AcquisitionEngine &e = *mEngine;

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
    e.mKeepSamples = false;
    e.mRideThroughPortLoss = mOptions.mReconnect;
    mStatistics = QList<RunningStatistics>(mOptions.mTargets.size());
    mLimits.Reset(mOptions.mChannels);
    mCrossings = QList<QPair<int, int>>(mOptions.mChannels.size());
    mReconnect = std::make_unique<PortReconnect>(e);
    // The path is looked up afresh each time: a by-id link leads to the adapter's new name.
    mReconnect->SetLookUp([this] { return choosePort(); });
    mReconnect->SetTimeoutSeconds(mOptions.mReconnectTimeoutSeconds);
    connect(mReconnect.get(), &PortReconnect::back, this, &Recorder::portBack);
    connect(mReconnect.get(), &PortReconnect::gaveUp, this, [this] { mGaveUpOnPort = true; });

    if (!mOptions.mOutput.isEmpty()) {
        mOutput = std::make_unique<RecorderOutput>(mOptions.mOutput, mOptions.mTargets, mOptions.mTimesEach, mOptions.mChannels,
                                                   mOptions.mTotal == AcquisitionSettings::cNoAutoStop ? 0 : mOptions.mTotal);
        const QString problem = mOutput->Open();
        sayOutputNotes();
        if (!problem.isEmpty()) {
            fail(RecorderOptions::cExitOutput,
                 QStringLiteral("出力ファイルに書き込めません: %1 (%2)").arg(mOutput->PartName(), problem));
            return false;
        }
        mFlushTimer.start();
    }

    connect(&e, &AcquisitionEngine::displayChanged, this, &Recorder::showLiveLine);
    connect(&e, &AcquisitionEngine::runStopped, this, &Recorder::runStopped);
    connect(&e, &AcquisitionEngine::cycleTaken, this, &Recorder::cycleTaken);
    connect(&e, &AcquisitionEngine::exchangeLost, this, &Recorder::exchangeLost);
    connect(&e, &AcquisitionEngine::outOfStep, this, &Recorder::outOfStep);
    connect(&e, &AcquisitionEngine::portAway, this, &Recorder::portAway);

    mInputAtStart = mLink->InputBytes();
    e.AcquisitionPB_Action();
    if (!e.IsRunning() && !mFinished) {
        if (mOutput)
            QFile::remove(mOutput->PartName());
        failPortUnopened();
        return false;
    }
    // A USB adapter that holds every answer back makes the whole run slow: said once, at the start.
    const QString latency = mLink->MySerial().latencyNote();
    if (!latency.isEmpty() && !mFinished)
        say(latency);
    return !mFinished;
}

QString Recorder::portText() const
{
    return mOptions.mDemo ? DemoBoard::PortName() : mOptions.mPort;
}

void Recorder::failPortUnopened()
{
    const QString reason = SerialOpenFailure::Text(mLink ? mLink->MySerial().openFailure() : SerialOpenFailure::cNone,
                                                   portText());
    fail(RecorderOptions::cExitPort, QStringLiteral("ポートを開けません: ") + (reason.isEmpty() ? portText() : reason));
}

void Recorder::failNoAnswer()
{
    fail(RecorderOptions::cExitNoAnswer,
         QStringLiteral("コントローラーが応答しません: %1 (電源と接続を確認して下さい)").arg(portText()));
}

void Recorder::cycleTaken(const AcquisitionCycle &cycle)
{
    for (qsizetype t = 0; t < cycle.mReadings.size() && t < mStatistics.size(); ++t) {
        if (cycle.mReadings.at(t).mTaken)
            mStatistics[t].Add(cycle.mReadings.at(t).mValue);
    }
    // Channels without limits cross nothing.
    const QString notes = sayCrossings(cycle);
    if (!mOutput || !mOutputProblem.isEmpty())
        return;
    mOutput->Add(cycle, mEngine->mStartTime, notes);
    sayOutputNotes();
    // A flush interval of 0 writes every row at once; a long one still writes a large backlog.
    if (mOptions.mFlushMs == 0 || mOutput->WaitingBytes() >= 1024 * 1024)
        flushOutput();
}

QString Recorder::sayCrossings(const AcquisitionCycle &cycle)
{
    QStringList notes;
    for (const LimitCrossing &crossing : mLimits.Take(cycle)) {
        notes << crossing.mNote;
        auto &[out, in] = mCrossings[crossing.mChannel];
        ++(crossing.mSide != 0 ? out : in);
        if (mOptions.mQuiet)
            continue;
        const double seconds = (cycle.mReadings.at(crossing.mChannel).mTime - mEngine->mStartTime) / 1e6;
        say(QStringLiteral("%1 s #%2 %3: %4")
                      .arg(seconds, 0, 'f', 3)
                      .arg(cycle.mNumber)
                      .arg(crossing.mSide != 0 ? QStringLiteral("範囲外") : QStringLiteral("範囲内"), crossing.mNote));
    }
    return notes.join(u'\n');
}

void Recorder::flushOutput()
{
    if (!mOutput || !mOutputProblem.isEmpty() || !mOutput->HasWaiting())
        return;
    const QString problem = mOutput->Flush();
    if (problem.isEmpty())
        return;
    // A full disk ends the run; what reached the file stays there.
    mOutputProblem = problem;
    mFlushTimer.stop();
    if (mEngine && mEngine->IsRunning())
        mEngine->AcquisitionStop();
}

void Recorder::exchangeLost()
{
    // A board that has sent anything at all is there: answers count, not cycles (with several
    // targets a cycle ends only when all were asked) nor whole exchanges (a lossy line).
    if (mLink->InputBytes() == mInputAtStart) {
        if (++mLostWithoutAnswer < cNoAnswerLosses)
            return;
        mNoAnswer = true;
        mEngine->AcquisitionStop();
        return;
    }
    // One lost answer on a lossy line is no reason to give up; a board that has not completed an
    // exchange for long is, unless the run is to ride on. The rows so far are kept either way.
    const double lastAnswer = mEngine->mLastAnswerMicros;
    const double silentMicros = Platform::microClock().nowMicros() - lastAnswer;
    if (mOptions.mReconnect || silentMicros < mOptions.mSilenceTimeoutSeconds * 1e6)
        return;
    mFellSilent = true;
    mEngine->AcquisitionStop();
}

void Recorder::outOfStep()
{
    // The engine has stopped the run; its rows are kept.
    mOutOfStep = true;
}

void Recorder::portAway()
{
    say(QStringLiteral("接続が切れました: %1 (再接続を待っています)").arg(portText()));
    // What came before the port went is on the disk before the wait.
    flushOutput();
}

void Recorder::portBack()
{
    say(QStringLiteral("再接続しました: %1").arg(portText()));
}

void Recorder::Stop()
{
    if (mFinished)
        return;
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
        put(mErr, u'\r' + mShownLine + QStringLiteral("\033[K"));
        mLineOpen = true;
    } else {
        put(mErr, mShownLine + u'\n');
    }
}

void Recorder::runStopped()
{
    mFlushTimer.stop();
    endLiveLine();
    if (mNoAnswer) {
        if (mOutput)
            QFile::remove(mOutput->PartName());
        failNoAnswer();
        return;
    }
    printStatistics();

    if (mOutput && mOutputProblem.isEmpty()) {
        QList<QPair<QString, ResultStatistics>> statistics;
        for (qsizetype t = 0; t < mOptions.mTargets.size(); ++t)
            statistics.append({mOptions.mTargets.at(t).mName, mStatistics.at(t).Statistics()});
        const QString sheet = mOptions.mTargets.size() == 1 ? mEngine->mTargetName : QString();
        mOutputProblem = mOutput->Finish(sheet, statistics);
        sayOutputNotes();
        if (mOutputProblem.isEmpty())
            mOutput.reset();
    }
    if (!mOutputProblem.isEmpty()) {
        fail(RecorderOptions::cExitOutput,
             QStringLiteral("出力ファイルに書き込めません: %1 (%2; それまでの %3 行は %4 にあります)")
                 .arg(mOptions.mOutput, mOutputProblem)
                 .arg(mOutput ? mOutput->RowsWritten() : 0)
                 .arg(mOutput ? mOutput->PartName() : mOptions.mOutput));
        return;
    }
    if (mFellSilent) {
        fail(RecorderOptions::cExitSilent,
             QStringLiteral("コントローラーが応答しなくなりました: %1 (%2 秒応答がありません。それまでの行は保存しました)")
                 .arg(portText())
                 .arg(mOptions.mSilenceTimeoutSeconds));
        return;
    }
    if (mOutOfStep) {
        fail(RecorderOptions::cExitOutOfStep,
             QStringLiteral("コントローラーとの通信が乱れたため止めました: %1 (コントローラーをリセットして下さい。それまでの行は保存しました)")
                 .arg(portText()));
        return;
    }
    // Stopped while waiting for the port (Ctrl-C) is a normal end; given up after the timeout, or
    // lost without --reconnect, is not.
    if (mGaveUpOnPort || (!mOptions.mReconnect && gTw && gTw->mPortLost && !gTw->mMcpOpen)) {
        fail(RecorderOptions::cExitPort, QStringLiteral("接続が切れました: %1").arg(portText()));
        return;
    }
    finish(RecorderOptions::cExitOk);
}

void Recorder::printStatistics()
{
    if (mOptions.mQuiet)
        return;
    QString block;
    const bool several = mOptions.mTargets.size() > 1;
    for (qsizetype t = 0; t < mOptions.mTargets.size(); ++t) {
        const ResultStatistics s = mStatistics.at(t).Statistics();
        if (several)
            block += u'[' + mOptions.mTargets.at(t).mName + QStringLiteral("]\n");
        block += QStringLiteral("平均値: ") + s.AverageText() + u'\n';
        block += QStringLiteral("標準誤差: ") + s.StdDivText() + u'\n';
        block += QStringLiteral("最小値: ") + s.MinText() + u'\n';
        block += QStringLiteral("最大値: ") + s.MaxText() + u'\n';
        block += QStringLiteral("データ数: ") + s.CountText() + u'\n';
        block += QStringLiteral("合計値: ") + s.SumText() + u'\n';
        if (!several)
            block += QStringLiteral("平均速度: ") + s.IntervalText(mEngine->mAcqireSpeed) + u'\n';
        if (t < mOptions.mChannels.size() && mOptions.mChannels.at(t).HasLimits())
            block += QStringLiteral("範囲外へ: %1 回, 範囲内へ: %2 回\n").arg(mCrossings.at(t).first).arg(mCrossings.at(t).second);
    }
    if (several) {
        block += QStringLiteral("周回数: ") + QString::number(mEngine->mCount) + u'\n';
        block += QStringLiteral("平均速度: ") + (mEngine->mCount == 0 ? QStringLiteral("--")
                                                  : NumberPattern::Format(mEngine->mAcqireSpeed, u"#") + QStringLiteral("ms"))
            + u'\n';
    }
    if (mOptions.mReconnect) {
        block += QStringLiteral("ポート断: %1 回, %2 s\n")
                     .arg(mReconnect->AwayCount())
                     .arg(QString::number(mReconnect->AwayMicros() / 1e6, 'f', 1));
    }
    // How the line did: the same figures as the scope's.
    for (const auto &[label, value] : mLink->Health().Figures())
        block += label + QStringLiteral(": ") + value + u'\n';
    put(mOut, block);
}

bool Recorder::startReadOut()
{
    mReadOut = std::make_unique<ProgramReadOut>(*mLink);
    connect(mReadOut.get(), &ProgramReadOut::finished, this, &Recorder::programRead);
    connect(mReadOut.get(), &ProgramReadOut::failed, this, &Recorder::readOutFailed);
    if (mReadOut->Begin() != ProgramReadOut::cStarted) {
        failPortUnopened();
        return false;
    }
    // A note for the person waiting; a script reads the status and the closing line.
    if (!mOptions.mQuiet && mErrIsTerminal) {
        put(mErr, QStringLiteral("プログラムを読込み中..."));
        mLineOpen = true;
    }
    return true;
}

void Recorder::readOutFailed(ProgramReadOut::Failure why)
{
    const QString text = ProgramReadOut::FailureText(why) + QStringLiteral(" %1 (何も保存していません)").arg(portText());
    switch (why) {
    case ProgramReadOut::cNoAnswer:
        failNoAnswer();
        return;
    case ProgramReadOut::cStoppedAnswering:
        fail(RecorderOptions::cExitSilent, text);
        return;
    case ProgramReadOut::cPortLost:
        fail(RecorderOptions::cExitPort, text);
        return;
    case ProgramReadOut::cUnexpectedBytes:
    case ProgramReadOut::cOutOfStep:
        fail(RecorderOptions::cExitOutOfStep, text);
        return;
    }
}

void Recorder::programRead(const QByteArray &program)
{
    const QString problem = AtomicWriter::SaveBytes(mOptions.mReadProgram, program);
    if (!problem.isEmpty()) {
        fail(RecorderOptions::cExitOutput,
             QStringLiteral("出力ファイルに書き込めません: %1 %2").arg(mOptions.mReadProgram, problem));
        return;
    }
    endLiveLine();
    if (!mOptions.mQuiet)
        put(mErr, QString::number(program.size()) + QStringLiteral(" バイト\n"));
    finish(RecorderOptions::cExitOk);
}

void Recorder::sayOutputNotes()
{
    for (const QString &note : mOutput->TakeNotes())
        say(note);
}

void Recorder::endLiveLine()
{
    // The live line on a terminal has no line end of its own yet.
    if (std::exchange(mLineOpen, false))
        put(mErr, QStringLiteral("\n"));
}

void Recorder::say(const QString &text)
{
    endLiveLine();
    put(mErr, QStringLiteral("marnook-record: ") + text + u'\n');
}

void Recorder::fail(int status, const QString &message)
{
    say(message);
    for (const QString &text : std::as_const(mPrompts.mMessages))
        qCInfo(lcRecorder).noquote() << text;
    finish(status);
}

void Recorder::finish(int status)
{
    if (mFinished)
        return;
    mFinished = true;
    mStatus = status;
    if (mReadOut)
        mReadOut->Abort();
    Q_EMIT finished(status);
}

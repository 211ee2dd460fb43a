#include "Recorder.h"

#include "DemoBoard.h"
#include "link/ProgramReadOut.h"
#include "RecorderOutput.h"
#include "RecorderPublishing.h"
#include "acquisition/AcquisitionEngine.h"
#include "acquisition/AcquisitionRun.h"
#include "acquisition/AcquisitionSettings.h"
#include "link/LinkThread.h"
#include "link/TransSepaWindow.h"
#include "platform/MicroClock.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortService.h"
#include "platform/AtomicWriter.h"
#include "results/ExportFormat.h"
#include "results/NumberPattern.h"
#include "results/ResultStatistics.h"
#include "scope/ScopeMarker.h"
#include "scope/ScopeStatistics.h"
#include "settings/PreferClass.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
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

// Whole seconds as such, others to a tenth: "9", "2.5".
QString secondsText(double seconds)
{
    return QString::number(std::round(seconds * 10.0) / 10.0);
}

}

Recorder::Recorder(const RecorderOptions &options, std::FILE *out, std::FILE *err, QObject *parent)
    : QObject(parent), mOptions(options), mOut(out), mErr(err)
{
    mErrIsTerminal = ::isatty(::fileno(err)) == 1;
    mFlushTimer.setInterval(std::max(mOptions.mFlushMs, 1));
    connect(&mFlushTimer, &QTimer::timeout, this, &Recorder::flushOutput);
    mNoAnswerTimer.setSingleShot(true);
    connect(&mNoAnswerTimer, &QTimer::timeout, this, &Recorder::noAnswerWaitOver);
}

Recorder::~Recorder()
{
    mPublishing.reset();
    mReadOut.reset();
    mFlushTimer.stop();
    mNoAnswerTimer.stop();
    mRun.reset();
    mOutput.reset();
    if (mLinkThread && mLinkThread->Link())
        LinkThread::CallLink(mLinkThread->Link(), [](TransSepaWindow &link) { link.RbPortClose(true); });
    mLinkThread.reset();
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

    mLinkThread = std::make_unique<LinkThread>(Platform::serialPortService());
    return mOptions.mReadProgram.isEmpty() ? startRecording() : startReadOut();
}

namespace {

// The port a path names: a system port known by its short name (the link finds ports by name),
// or the path itself; none when neither is there. Safe on any thread: the port service guards
// its named paths.
std::optional<SerialPortDescription> portOfPath(const QString &path)
{
    SerialPortService &ports = Platform::serialPortService();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (int i = 0; i < ports.portCount(); ++i) {
        const SerialPortDescription port = ports.portAt(i);
        if (port.mName == path || port.mInputDriverName == path
            || (!canonical.isEmpty() && QFileInfo(port.mInputDriverName).canonicalFilePath() == canonical))
            return port;
    }
    if (!QFileInfo::exists(path))
        return std::nullopt;
    ports.addNamedPath(path);
    return SerialPortDescription{path, path, path};
}

}

bool Recorder::choosePort()
{
    const std::optional<SerialPortDescription> chosen = mDemo ? std::optional(mDemo->Port()) : portOfPath(mOptions.mPort);
    if (!chosen)
        return false;
    mPref->mPortInfo = SerialPortInfo(*chosen);
    return true;
}

bool Recorder::startRecording()
{
    mRun = std::make_unique<AcquisitionRun>(Platform::microClock());
    AcquisitionRun &run = *mRun;

    const AcquisitionTarget &first = mOptions.mTargets.first();
    run.mCmd = first.mCmd;
    run.mControllerData = first.mControllerData;
    run.mAddress = first.mAddress;
    run.mMaxValue = first.mMaxValue;
    run.mTargetText = first.mName;
    if (mOptions.mTargets.size() > 1)
        run.mTargets = mOptions.mTargets;
    run.mInterval = mOptions.mIntervalMicros;
    run.mTotal = mOptions.mTotal;
    run.mShowAD = false;
    run.mKeepSamples = false;
    run.mRideThroughPortLoss = mOptions.mReconnect;
    run.mReconnectTimeoutSeconds = mOptions.mReconnectTimeoutSeconds;
    // The path is looked up afresh each time: a by-id link leads to the adapter's new name. On
    // the link's thread, with the link's own choice of port.
    const std::optional<SerialPortDescription> demoPort = mDemo ? std::optional(mDemo->Port()) : std::nullopt;
    run.mPortLookUp = [path = mOptions.mPort, demoPort] {
        const std::optional<SerialPortDescription> port = demoPort ? demoPort : portOfPath(path);
        if (!port || !gTw || !gTw->Prefs())
            return false;
        gTw->Prefs()->mPortInfo = SerialPortInfo(*port);
        return true;
    };
    mStatistics = QList<RunningStatistics>(mOptions.mTargets.size());
    mLimits.Reset(mOptions.mChannels);
    mCrossings = QList<QPair<int, int>>(mOptions.mChannels.size());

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

    if (mOptions.mPublishing) {
        mPublishing = std::make_unique<RecorderPublishing>(mOptions.mPublish, mOptions.mTargets, mOptions.mChannels,
                                                           mOptions.mIntervalMicros / 1000.0,
                                                           [this](const QString &text) {
                                                               if (!mOptions.mQuiet)
                                                                   say(text);
                                                           });
        mPublishing->Start(Platform::microClock().nowMicros());
    }

    connect(&run, &AcquisitionRun::displayChanged, this, &Recorder::showLiveLine);
    connect(&run, &AcquisitionRun::runStopped, this, &Recorder::runStopped);
    connect(&run, &AcquisitionRun::cycleTaken, this, &Recorder::cycleTaken);
    connect(&run, &AcquisitionRun::exchangeLost, this, &Recorder::exchangeLost);
    connect(&run, &AcquisitionRun::outOfStep, this, &Recorder::outOfStep);
    connect(&run, &AcquisitionRun::portAway, this, &Recorder::portAway);
    connect(&run, &AcquisitionRun::portBack, this, &Recorder::portBack);
    connect(&run, &AcquisitionRun::gaveUpOnPort, this, [this] { mGaveUpOnPort = true; });
    connect(&run, &AcquisitionRun::silenceChanged, this, &Recorder::silenceChanged);

    run.AcquisitionPB_Action();
    if (!run.IsRunning() && !mFinished) {
        if (mOutput)
            QFile::remove(mOutput->PartName());
        failPortUnopened();
        return false;
    }
    // A USB adapter that holds every answer back makes the whole run slow: said once, at the start.
    const QString latency = run.State().mLatencyNote;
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
    SerialOpenFailure::Kind failure = SerialOpenFailure::cNone;
    if (mLinkThread && mLinkThread->Link())
        LinkThread::Call(mLinkThread->Link(), [&failure, link = mLinkThread->Link()] { failure = link->MySerial().openFailure(); });
    const QString reason = SerialOpenFailure::Text(failure, portText());
    fail(RecorderOptions::cExitPort, QStringLiteral("ポートを開けません: ") + (reason.isEmpty() ? portText() : reason));
}

void Recorder::failNoAnswer(double waitedSeconds)
{
    const QString waited = waitedSeconds > 0.0
        ? QStringLiteral("%1 秒待ちましたが一度も応答がありません。").arg(secondsText(waitedSeconds))
        : QString();
    fail(RecorderOptions::cExitNoAnswer,
         QStringLiteral("コントローラーが応答しません: %1 (%2電源と接続を確認して下さい)").arg(portText(), waited));
}

void Recorder::cycleTaken(const AcquisitionCycle &cycle)
{
    mLastCycle = cycle;
    for (qsizetype t = 0; t < cycle.mReadings.size() && t < mStatistics.size(); ++t) {
        if (cycle.mReadings.at(t).mTaken)
            mStatistics[t].Add(cycle.mReadings.at(t).mValue);
    }
    if (mPublishing)
        mPublishing->Cycle(cycle);
    // Channels without limits cross nothing.
    const QString notes = sayCrossings(cycle);
    if (!mOutput || !mOutputProblem.isEmpty())
        return;
    mOutput->Add(cycle, mRun->mStartTime, notes);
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
        if (mPublishing)
            mPublishing->Marker(crossing.mNote, cycle.mReadings.at(crossing.mChannel).mTime);
        auto &[out, in] = mCrossings[crossing.mChannel];
        ++(crossing.mSide != 0 ? out : in);
        if (mOptions.mQuiet)
            continue;
        const double seconds = (cycle.mReadings.at(crossing.mChannel).mTime - mRun->mStartTime) / 1e6;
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
    if (mRun && mRun->IsRunning())
        mRun->AcquisitionStop();
}

void Recorder::exchangeLost()
{
    // A board that has sent nothing at all is waited for by time (mNoAnswerTimer), not by lost
    // exchanges, whose pace follows the interval. One that has sent anything at all is there:
    // answers count, not cycles nor whole exchanges (a lossy line).
    if (!mRun->State().mBoardAnswered)
        return;
    // One lost answer on a lossy line is no reason to give up; a board that has not completed an
    // exchange for long is, unless the run is to ride on. The rows so far are kept either way.
    const double silentMicros = Platform::microClock().nowMicros() - mRun->mLastAnswerMicros;
    if (mOptions.mReconnect || silentMicros < mOptions.mSilenceTimeoutSeconds * 1e6)
        return;
    mFellSilent = true;
    mRun->AcquisitionStop();
}

void Recorder::silenceChanged(bool silent)
{
    if (!silent) {
        mNoAnswerTimer.stop();
        if (!mOptions.mQuiet)
            say(QStringLiteral("コントローラーがふたたび応答しました: %1").arg(portText()));
        return;
    }
    // Said while it happens, once each time, with how much longer the board is waited for.
    QString wait;
    if (!mRun->State().mBoardAnswered) {
        // The silence is told after a second of it; the rest of the wait runs from now.
        const double seconds = std::max(mOptions.mNoAnswerTimeoutSeconds - AcquisitionEngine::cSilenceMicros / 1e6, 0.0);
        mNoAnswerTimer.start(int(std::ceil(seconds * 1000.0)));
        wait = QStringLiteral("あと %1 秒待ちます。電源と接続を確認して下さい").arg(secondsText(seconds));
    } else if (mOptions.mReconnect) {
        wait = QStringLiteral("応答を待っています");
    } else {
        const double silentSeconds = (Platform::microClock().nowMicros() - mRun->mLastAnswerMicros) / 1e6;
        wait = QStringLiteral("応答を待っています。あと %1 秒応答がなければ、それまでの行を保存して終了します")
                   .arg(secondsText(std::max(mOptions.mSilenceTimeoutSeconds - silentSeconds, 0.0)));
    }
    if (!mOptions.mQuiet)
        say(QStringLiteral("コントローラーが応答しません: %1 (%2)").arg(portText(), wait));
}

void Recorder::noAnswerWaitOver()
{
    if (!mRun || !mRun->IsRunning() || mRun->State().mBoardAnswered || !mRun->IsSilent())
        return;
    mNoAnswer = true;
    mRun->AcquisitionStop();
}

void Recorder::outOfStep()
{
    // The engine has stopped the run; its rows are kept.
    mOutOfStep = true;
}

void Recorder::portAway()
{
    say(QStringLiteral("接続が切れました: %1 (再接続を待っています)").arg(portText()));
    if (mPublishing)
        mPublishing->Marker(ScopeMarker::PortGapNote(), Platform::microClock().nowMicros());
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
    if (mRun) {
        if (mRun->IsRunning())
            mRun->AcquisitionStop();
        return;
    }
    fail(RecorderOptions::cExitInterrupted, QStringLiteral("プログラムの読込みを中断しました"));
}

void Recorder::showLiveLine()
{
    if (mOptions.mQuiet || !mRun || mLiveLineDone || mRun->mResultST == mShownLine || mRun->mResultST.isEmpty())
        return;
    mShownLine = mRun->mResultST;
    drawLiveLine(namedLiveLine(mShownLine));
}

QString Recorder::namedLiveLine(const QString &line) const
{
    // "#5=> AD 0=154 AD 3=0 / 19ms" of the last cycle: with a profile, its channels' names and
    // values in their units, as the crossings and the statistics say them.
    const QString head = QStringLiteral("#%1=> ").arg(mLastCycle.mNumber);
    const qsizetype pace = line.lastIndexOf(QStringLiteral(" / "));
    if (mOptions.mChannels.isEmpty() || !line.startsWith(head) || pace < 0)
        return line;
    QStringList values;
    for (qsizetype c = 0; c < mOptions.mChannels.size(); ++c) {
        const AcquisitionReading reading = mLastCycle.mReadings.value(c);
        const ScopeChannel &channel = mOptions.mChannels.at(c);
        values << channel.mName + u'=' + (reading.mTaken ? channel.ValueText(reading.mValue) : QStringLiteral("--"));
    }
    return head + values.join(u' ') + line.mid(pace);
}

void Recorder::drawLiveLine(const QString &text)
{
    if (mErrIsTerminal) {
        put(mErr, u'\r' + text + QStringLiteral("\033[K"));
        mLineOpen = true;
    } else {
        put(mErr, text + u'\n');
    }
}

void Recorder::runStopped()
{
    mFlushTimer.stop();
    mNoAnswerTimer.stop();
    // The engine tells the stop's live line (a cycle cut short) after the stop itself: it is
    // drawn now and ended, before the statistics, and is the last.
    showLiveLine();
    mLiveLineDone = true;
    endLiveLine();
    if (mNoAnswer) {
        if (mOutput)
            QFile::remove(mOutput->PartName());
        failNoAnswer(mOptions.mNoAnswerTimeoutSeconds);
        return;
    }
    printStatistics();

    if (mOutput && mOutputProblem.isEmpty()) {
        QList<ExcelWritterExtension::StatisticsColumn> statistics;
        for (qsizetype t = 0; t < mOptions.mTargets.size(); ++t)
            statistics.append(statisticsOf(t).Column());
        const QString sheet = mOptions.mTargets.size() == 1 ? mRun->mTargetName : QString();
        mOutputProblem = mOutput->Finish(sheet, statistics);
        sayOutputNotes();
        if (mOutputProblem.isEmpty()) {
            // Rows past a workbook's sheet have been told of with the file they went to.
            if (!mOptions.mQuiet && mOutput->FinishedName() == mOptions.mOutput)
                say(QStringLiteral("%1 行を %2 に書き出しました")
                        .arg(mOutput->RowsWritten())
                        .arg(QDir::toNativeSeparators(mOptions.mOutput)));
            mOutput.reset();
        }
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
    if (mGaveUpOnPort || (!mOptions.mReconnect && mRun->State().mPortLost)) {
        fail(RecorderOptions::cExitPort, QStringLiteral("接続が切れました: %1").arg(portText()));
        return;
    }
    finish(RecorderOptions::cExitOk);
}

ScopeStatistics Recorder::statisticsOf(qsizetype t) const
{
    // Targets given without a profile are channels without a conversion: their raw figures.
    const ScopeChannel channel = t < mOptions.mChannels.size() ? mOptions.mChannels.at(t)
                                                               : ScopeChannel::OfTarget(mOptions.mTargets.at(t), int(t));
    return ScopeStatistics(channel, mStatistics.at(t).Statistics());
}

void Recorder::printStatistics()
{
    if (mOptions.mQuiet)
        return;
    QString block;
    const bool several = mOptions.mTargets.size() > 1;
    for (qsizetype t = 0; t < mOptions.mTargets.size(); ++t) {
        const ScopeStatistics s = statisticsOf(t);
        if (several)
            block += u'[' + s.Channel().mName + QStringLiteral("]\n");
        block += QStringLiteral("平均値: ") + s.AverageText() + u'\n';
        block += QStringLiteral("標準誤差: ") + s.StandardErrorText() + u'\n';
        block += QStringLiteral("最小値: ") + s.MinText() + u'\n';
        block += QStringLiteral("最大値: ") + s.MaxText() + u'\n';
        block += QStringLiteral("データ数: ") + s.CountText() + u'\n';
        block += QStringLiteral("合計値: ") + s.SumText() + u'\n';
        if (!several)
            block += QStringLiteral("平均間隔: ") + s.Raw().IntervalText(mRun->mAcqireSpeed) + u'\n';
        if (t < mOptions.mChannels.size() && mOptions.mChannels.at(t).HasLimits())
            block += QStringLiteral("範囲外へ: %1 回, 範囲内へ: %2 回\n").arg(mCrossings.at(t).first).arg(mCrossings.at(t).second);
    }
    if (several) {
        block += QStringLiteral("周回数: ") + QString::number(mRun->mCount) + u'\n';
        block += QStringLiteral("平均間隔: ") + (mRun->mCount == 0 ? QStringLiteral("--")
                                                  : NumberPattern::Format(mRun->mAcqireSpeed, u"#") + QStringLiteral("ms"))
            + u'\n';
    }
    if (mOptions.mReconnect) {
        block += QStringLiteral("ポート断: %1 回, %2 s\n")
                     .arg(mRun->State().mAwayCount)
                     .arg(QString::number(mRun->State().mAwayMicros / 1e6, 'f', 1));
    }
    // How the line did: the same figures as the scope's.
    for (const auto &[label, value] : mRun->State().mHealth.Figures())
        block += label + QStringLiteral(": ") + value + u'\n';
    put(mOut, block);
}

bool Recorder::startReadOut()
{
    TransSepaWindow *link = mLinkThread->Link();
    LinkThread::Call(link, [this, link] { mReadOut.reset(new ProgramReadOut(*link)); });
    connect(mReadOut.get(), &ProgramReadOut::progressed, this, &Recorder::showReadOutProgress);
    connect(mReadOut.get(), &ProgramReadOut::finished, this, &Recorder::programRead);
    connect(mReadOut.get(), &ProgramReadOut::failed, this, &Recorder::readOutFailed);
    ProgramReadOut::Start started = ProgramReadOut::cCancelled;
    ProgramReadOut *readOut = mReadOut.get();
    if (TransSepaWindow::AskToReadProgram())
        LinkThread::CallLink(link, [readOut, &started](TransSepaWindow &) { started = readOut->StartReading(); });
    if (started != ProgramReadOut::cStarted) {
        failPortUnopened();
        return false;
    }
    return true;
}

void Recorder::showReadOutProgress(const QString &, int value, int maximum)
{
    // For the person waiting, in place; a script reads the status and the closing line.
    if (mOptions.mQuiet || !mErrIsTerminal || mFinished)
        return;
    QString line = QStringLiteral("プログラムを読込み中...");
    if (maximum > 0)
        line += QStringLiteral(" %1 / %2 バイト").arg(value).arg(maximum);
    drawLiveLine(line);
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
        say(QStringLiteral("%1 バイトを %2 に書き出しました").arg(program.size()).arg(QDir::toNativeSeparators(mOptions.mReadProgram)));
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
    if (ProgramReadOut *readOut = mReadOut.get())
        LinkThread::Call(readOut, [readOut] { readOut->Abort(); });
    if (!mPublishing) {
        Q_EMIT finished(status);
        return;
    }
    // What waits for the broker gets a few seconds to go out; the end block then says how it went.
    connect(mPublishing.get(), &RecorderPublishing::finished, this, [this] {
        if (!mOptions.mQuiet)
            put(mOut, mPublishing->CountsText());
        Q_EMIT finished(mStatus);
    }, Qt::SingleShotConnection);
    mPublishing->Finish();
}

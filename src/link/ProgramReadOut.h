#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <tuple>

class TransSepaWindow;

// The link's program read-out as one job with a beginning and an end: the confirmation, the
// size, the code; it ends with the program, or with the reason there is none (nothing is to be
// saved then). The window's command and the recorder both run it through here. It lives with the
// link (on the link's thread when the link has one): the window asks the question itself
// (TransSepaWindow::AskToReadProgram) and then starts it, and follows it by its signals.
class ProgramReadOut : public QObject
{
    Q_OBJECT

public:
    enum Start { cStarted, cCancelled, cPortFailed };
    enum Failure {
        cNoAnswer,         // not even the size was answered
        cStoppedAnswering, // the size came, then the board fell silent
        cPortLost,         // the port went away
        cUnexpectedBytes,  // the board sent bytes nobody asked for: what came cannot be trusted
        cOutOfStep,        // the link and the board fell out of step; the board must be reset
    };
    // What the person is told, in the program's language.
    static QString FailureText(Failure failure);

    explicit ProgramReadOut(TransSepaWindow &link, QObject *parent = nullptr);
    ~ProgramReadOut() override;

    // Asks for confirmation (the link's dialog) and starts reading. Unless cStarted, nothing
    // runs: the person cancelled, or the port could not be opened (the link has said so).
    Start Begin();
    // Starts reading without asking: the person has agreed already.
    Start StartReading();
    // Ends a read-out in progress without a result and without a signal; the link is left idle
    // and usable: what the board holds of the command cut short is dealt with before the next.
    void Abort();
    bool IsActive() const { return mActive; }

    // What the link shows of its progress: its message; and the program's bytes read so far of
    // its size, 0 of 0 until the board has told the size. progressed tells when they have changed.
    QString Text() const;
    int Value() const;
    int Maximum() const;

Q_SIGNALS:
    // What the link shows of its progress changed: its message, the bytes read and the size.
    void progressed(const QString &text, int value, int maximum);
    void finished(const QByteArray &program);
    // The read-out ended without a program; the link is idle.
    void failed(ProgramReadOut::Failure failure);

private:
    void programRead(const QByteArray &program);
    // A lost exchange costs a new request for what is missing, not the read-out, unless the
    // board stays silent or sent what nobody asked for.
    void exchangeLost();
    void fail(Failure failure);
    void showProgress();
    void end();

    TransSepaWindow &mLink;
    bool mActive = false;
    // The link has no signal for each byte of a long read: its progress is looked at for the
    // live line.
    QTimer mProgressTimer{this};
    using Shown = std::tuple<QString, int, int>;
    Shown mShown;
    int mLostInARow = 0;
    int mReadAtLoss = 0;
};

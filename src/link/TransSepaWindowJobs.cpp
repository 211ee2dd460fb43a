/*
 * Runs jobs that need several exchanges by polling the link from a timer. mDirCmd names the job
 * and mDirStep its stage; a stage starts one exchange, and DirectCommandTimer_Action re-arms
 * itself until mMcpFinish is set, then uses mReadData and starts the next stage or closes the
 * port. The program read-out fetches a size, then that many bytes, and can continue after a lost
 * exchange with what mProgramHeld has kept. The modem part is separate: it steps through text
 * commands by mCntCmd and picks the baud rate out of the replies.
 */
#include "TransSepaWindow.h"

#include "Module1.h"
#include "platform/SerialPort.h"
#include "settings/PreferClass.h"

#include <QLoggingCategory>

#include <algorithm>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcLinkJobs, "marnook.link.jobs")

namespace {

// External ROM addresses of the program size (low byte first) and of the program itself.
constexpr qint32 cProgramSizeAddress = 14;
constexpr qint32 cProgramSizeLength = 2;
constexpr qint32 cProgramAddress = 0;
constexpr qint32 cGroupCount = 8;

const QByteArray cBaudrateKey = QByteArrayLiteral("Baudrt=");

}

// ---- Program read-out job ----

void TransSepaWindow::MyCmd_GET_PROGRAM_CODE()
{
    if (!AskToReadProgram())
        return;
    BeginProgramCode();
}

bool TransSepaWindow::AskToReadProgram()
{
    Module1::Beep();
    // A question, not an error: the question icon (3).
    const int choice = Module1::MsgDlg(3, QStringLiteral("開始"), QStringLiteral("キャンセル"), QString(),
                                       QStringLiteral("コントローラーに転送されているプログラムをコンピュータに読込みます。"),
                                       QStringLiteral("読込みには、少々時間がかかります。宜しいですか？"),
                                       QStringLiteral("プログラムの読込み"));
    return choice != 0;
}

void TransSepaWindow::BeginProgramCode()
{
    // The stage is set before the first request. That request resets mMcpFinish, so the first poll
    // cannot mistake an earlier exchange's result for the size.
    mDirCmd = QStringLiteral("Get_PROGRAM_CODE");
    mDirStep = cReadSize;
    mProgramCode.clear();
    mProgramHeld.clear();
    mProgramSize = 0;
    Get_PROGRAM_SIZE();
    DirectCommandTimer.start();
}

// Repeats the size read, or continues the code read behind the bytes already received. With 1000
// bytes expected and 300 held, it asks for 700 from address 300. False means there is nothing to
// ask for: another job, a finished one, or no bytes left.
bool TransSepaWindow::ResumeProgramCode()
{
    if (mDirCmd != u"Get_PROGRAM_CODE")
        return false;
    if (mDirStep == cReadSize) {
        Get_PROGRAM_SIZE();
    } else if (mDirStep == cReadCode) {
        // What the lost exchange brought is its own addresses' bytes: strays are never collected.
        mProgramHeld += mReadData;
        // The bytes must be moved before the next command, whose reset clears mReadData. Clearing
        // here keeps them from being counted or appended twice when no command follows.
        mReadData.clear();
        const qint32 rest = mProgramSize - qint32(mProgramHeld.size());
        if (rest <= 0)
            return false;
        Cmd_EXTROM_READ(cProgramAddress + qint32(mProgramHeld.size()), rest);
    } else {
        return false;
    }
    DirectCommandTimer.start();
    return true;
}

qint32 TransSepaWindow::ProgramBytesRead() const
{
    switch (mDirStep) {
    case cReadCode:
        return qint32(std::min<qsizetype>(mProgramHeld.size() + mReadData.size(), mProgramSize));
    case cReadDone:
        return mProgramSize;
    default:
        return 0;
    }
}

void TransSepaWindow::DropProgramCode()
{
    DirectCommandTimer.stop();
    // This stage makes ResumeProgramCode return false, so a dropped read-out is not continued.
    mDirStep = cReadDone;
    mProgramCode.clear();
    mProgramHeld.clear();
}

void TransSepaWindow::ProgramReadFailed()
{
    DropProgramCode();
    RbPortClose(false);
    // Emitted last, so a directly connected slot that starts a new job does not have it undone by
    // the cleanup above.
    Q_EMIT programUnexpectedBytes();
}

void TransSepaWindow::Get_PROGRAM_SIZE()
{
    Cmd_EXTROM_READ(cProgramSizeAddress, cProgramSizeLength);
}

void TransSepaWindow::Get_PROGRAM_CODE(qint32 size)
{
    SetMsg(QStringLiteral("プログラムを読込み中..."));
    Cmd_EXTROM_READ(cProgramAddress, size);
}

void TransSepaWindow::DirectCommandTimer_Action()
{
    // A lost exchange does not set mMcpFinish, so polling simply goes on until the job is resumed
    // or the timer is stopped.
    if (!mMcpFinish) {
        DirectCommandTimer.start();
        return;
    }

    const auto programSize = [this] {
        // The quint8 casts keep bytes above 127 from turning negative. Bytes 34 12 (hex) give 52 +
        // 256 * 18 = 4660; a missing byte counts as 0.
        const qint32 low = mReadData.size() > 0 ? quint8(mReadData.at(0)) : 0;
        const qint32 high = mReadData.size() > 1 ? quint8(mReadData.at(1)) : 0;
        return low + 256 * high;
    };

    if (mDirCmd == u"Get_PROGRAM_SIZE") {
        SetMsg(QString::number(programSize()) + QStringLiteral(" バイト"));
        mReadData.clear();
        mMcpFinish = false;
        RbPortClose(false);
    } else if (mDirCmd == u"Get_PROGRAM_CODE") {
        // The confirmation promises the whole program, so the size read leads on to the code.
        // A byte nobody asked for makes the read untrustworthy: the program is not kept.
        if (mDirStep == cReadSize) {
            if (ExchangeStrays() > 0) {
                ProgramReadFailed();
                return;
            }
            mProgramSize = programSize();
            SetMsg(QString::number(mProgramSize) + QStringLiteral(" バイト"));
            if (mProgramSize > 0) {
                mDirStep = cReadCode;
                Get_PROGRAM_CODE(mProgramSize);
                DirectCommandTimer.start();
                return;
            }
            // For a size of 0 the flow falls through to deliver an empty program. The two size
            // bytes must go first, or the length check below would see 2 instead of 0 and fail.
            mReadData.clear();
        }
        if (mDirStep == cReadSize || mDirStep == cReadCode) {
            const QByteArray code = std::exchange(mProgramHeld, {}) + mReadData;
            if (ExchangeStrays() > 0 || code.size() != mProgramSize) {
                qCWarning(lcLinkJobs) << "program read-out held" << code.size() << "bytes for" << mProgramSize
                                      << "and" << ExchangeStrays() << "bytes nobody asked for";
                ProgramReadFailed();
                return;
            }
            // mMcpFinish stays set on this path; the stage is what keeps another timer tick from
            // delivering the program again.
            mDirStep = cReadDone;
            mProgramCode = code;
            RbPortClose(false);
            Q_EMIT programRead(mProgramCode);
        }
    } else if (mDirCmd == u"MOVE_MOTOR") {
        mReadData.clear();
        mMcpFinish = false;
        RbPortClose(false);
    } else if (mDirCmd == u"Get_MOTER") {
        if (mDirStep >= cGroupCount) {
            mReadData.clear();
            mMcpFinish = false;
            RbPortClose(false);
        } else {
            // mDirStep doubles as the group number: at 7 this asks for group 8, and the next
            // finished poll closes the port. Each request clears the previous group's mReadData.
            ++mDirStep;
            Cmd_SERVO_POS_GET_GROUP(mDirStep);
            DirectCommandTimer.start();
        }
    }
}

// ---- BlueSMiRF modem ----

bool TransSepaWindow::Change_BARDRATE()
{
    if (!Prefs() || Prefs()->mConnectType != 2)
        return false;
    QByteArray text;
    // Each call sends at most one text and moves mCntCmd on. Starting at 1 switches to 115K and
    // starting at 4 to 9600; the numbers after them, 3 and 6, send nothing and return false, which
    // ends the sequence.
    switch (mCntCmd) {
    case 1:
    case 4:
        text = QByteArrayLiteral("$$$");
        break;
    case 2:
        text = QByteArrayLiteral("U,115K,N") + gEOW;
        mBlueSMiRFBaudrate = QStringLiteral("115200baud");
        break;
    case 5:
        text = QByteArrayLiteral("U,9600,N") + gEOW;
        mBlueSMiRFBaudrate = QStringLiteral("9600baud");
        break;
    case 255:
        text = QByteArrayLiteral("---") + gEOW;
        break;
    default:
        break;
    }
    if (mCntCmd < std::numeric_limits<qint32>::max())
        ++mCntCmd;
    if (text.isEmpty())
        return false;
    sendText(text);
    SerialBackUpTimer.start();
    return true;
}

void TransSepaWindow::Receive_BlueSMiRF_Baudrate(const QByteArray &answer)
{
    switch (mMcpStep) {
    case 0:
        mMcpStep = 1;
        sendText(QByteArrayLiteral("D") + gEOW);
        break;
    case 1:
        mMcpStep = 2;
        sendText(QByteArrayLiteral("---") + gEOW);
        break;
    case 2:
        RbPortClose(false);
        Module1::Prompts().messageBox(mBlueSMiRFBaudrate);
        break;
    default:
        break;
    }

    // Looked for in each answer, whatever the step; without the key the stored rate stays. The
    // value ends at the nearest of line end, next key or end of text, so "Baudrt=9600Baudrt=115K"
    // yields "9600".
    const qsizetype key = answer.indexOf(cBaudrateKey);
    if (key < 0)
        return;
    const QByteArray rest = answer.mid(key + cBaudrateKey.size());
    qsizetype end = rest.size();
    // Searching for an empty string would match at position 0 and cut the value to nothing.
    const qsizetype lineEnd = gEOW.isEmpty() ? -1 : rest.indexOf(gEOW);
    if (lineEnd >= 0)
        end = std::min(end, lineEnd);
    const qsizetype nextKey = rest.indexOf(cBaudrateKey);
    if (nextKey >= 0)
        end = std::min(end, nextKey);
    mBlueSMiRFBaudrate = QString::fromLatin1(rest.left(end));
}

void TransSepaWindow::Receive_TerminalCommand(const QByteArray &answer)
{
    // Without a terminal window the text is dropped.
    if (mTTW)
        mTTW->ReceiveText(answer);
}

void TransSepaWindow::SetPortInfoHelpTag()
{
    // The tag has nowhere to go in a link without a window; it is worked out and left unused.
    const PreferClass *prefs = Prefs();
    if (!prefs || !prefs->mPortInfo)
        return;
    QString tag;
    if (prefs->mConnectType == 1)
        tag = QStringLiteral("/ Wireless");
    else if (prefs->mConnectType == 2)
        tag = QStringLiteral("/ BlueSMiRF");
    qCDebug(lcLinkJobs) << "port tag" << tag;
}

#include "PreferClass.h"

#include "platform/SerialPortService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPrefer, "marnook.prefer")

namespace {

const QString cMakerFolder = QStringLiteral("Velkor Utilities");
const QString cFileSuffix = QStringLiteral(".Pref");

const QString cKeySerialPort = QStringLiteral("SerialPort");
const QString cKeyConnectType = QStringLiteral("ConnectType");
const QString cKeyNotAutoDisconnect = QStringLiteral("NotAutoDisconnect");
const QString cKeyWirelessWriteSize = QStringLiteral("WirelessWriteSize");
const QString cKeyRBTReqests = QStringLiteral("RBTReqests");
const QString cKeyBlueSMiRF = QStringLiteral("BlueSMiRF");
const QString cTrue = QStringLiteral("True");
const QString cFalse = QStringLiteral("False");

// The program writes a few hundred bytes; anything far beyond is not a preferences file (a device
// node or a runaway file) and is read only this far, so that loading always ends.
constexpr qint64 cMaxFileBytes = 8 * 1024 * 1024;
constexpr qint64 cReadPieceBytes = 16 * 1024;

// Creates dir if missing; true when it is a folder afterwards.
bool ensureFolder(const QString &dir)
{
    if (!QFileInfo(dir).isDir() && !QDir().mkdir(dir))
        qCInfo(lcPrefer) << "cannot create folder" << dir;
    return QFileInfo(dir).isDir();
}

qint32 toInteger(const QString &line)
{
    bool ok = false;
    const qint32 value = line.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// Lines end in LF, CR LF or a lone CR (files edited or copied on other systems).
QString normaliseLineEnds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

}

PreferClass::PreferClass(const QString &storeName)
{
    mWirelessWriteSize = 1;
    const QString folder = GetPreferFolder(storeName);
    if (!folder.isEmpty())
        mFile = QDir(folder).filePath(storeName + cFileSuffix);
    if (!mFile.isEmpty() && !QFileInfo::exists(mFile))
        WriteData();
}

PreferClass::~PreferClass() = default;

QString PreferClass::GetPreferFolder(const QString &storeName)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty() || storeName.isEmpty())
        return {};
    if (!QFileInfo(base).isDir() && !QDir().mkpath(base))
        qCInfo(lcPrefer) << "cannot create folder" << base;
    if (!QFileInfo(base).isDir())
        return {};
    const QString maker = QDir(base).filePath(cMakerFolder);
    if (!ensureFolder(maker))
        return {};
    const QString own = QDir(maker).filePath(storeName);
    if (!ensureFolder(own))
        return {};
    return own;
}

void PreferClass::WriteData()
{
    if (mFile.isEmpty())
        return;
    // The new content goes to a temporary file that replaces the old one only when complete, so
    // a failed save (full disk, lost folder) leaves the earlier settings in place.
    QSaveFile file(mFile);
    if (!file.open(QIODevice::WriteOnly)) {
        qCInfo(lcPrefer) << "cannot save" << mFile << file.errorString();
        return;
    }
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    mTos = &stream;

    if (mPortInfo) {
        stream << cKeySerialPort << '\n'
               << mPortInfo->mName << '\n'
               << mPortInfo->mInputDriverName << '\n'
               << mPortInfo->mOutputDriverName << '\n';
    }
    stream << cKeyConnectType << '\n' << mConnectType << '\n';
    stream << cKeyNotAutoDisconnect << '\n';
    WriteBoolean(mNotAutoDisconnect);
    stream << cKeyWirelessWriteSize << '\n' << mWirelessWriteSize << '\n';
    const qsizetype count = qMin(mRBTReqestOpcode.size(), mRBTReqestData.size());
    stream << cKeyRBTReqests << '\n' << (count - 1) << '\n';
    for (qsizetype i = 0; i < count; ++i)
        stream << mRBTReqestOpcode.at(i) << '\n' << mRBTReqestData.at(i) << '\n';

    stream.flush();
    mTos = nullptr;
    if (stream.status() != QTextStream::Ok || !file.commit())
        qCInfo(lcPrefer) << "cannot save" << mFile << file.errorString();
}

void PreferClass::SetPortInfo(const SerialPortDescription &port)
{
    mPortInfo = SerialPortInfo(port);
    WriteData();
}

void PreferClass::ReadData()
{
    if (mFile.isEmpty())
        return;
    QFile file(mFile);
    if (!QFileInfo(mFile).isFile() || !file.open(QIODevice::ReadOnly)) {
        qCInfo(lcPrefer) << "cannot load" << mFile << file.errorString();
        return;
    }
    // In pieces: one read of the cap would take 8 MiB of memory for a file of a few hundred bytes.
    QByteArray bytes;
    while (bytes.size() < cMaxFileBytes) {
        const QByteArray piece = file.read(std::min<qint64>(cReadPieceBytes, cMaxFileBytes - bytes.size()));
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    file.close();

    QString text = normaliseLineEnds(QString::fromUtf8(bytes));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QTextStream stream(&text, QIODevice::ReadOnly);
    mTis = &stream;

    // A value line missing at the end reads as empty text (readLine gives an empty string there).
    do {
        const QString key = stream.readLine();
        if (key == cKeySerialPort) {
            SerialPortInfo info;
            info.mName = stream.readLine();
            info.mInputDriverName = stream.readLine();
            info.mOutputDriverName = stream.readLine();
            mPortInfo = info;
        } else if (key == cKeyConnectType) {
            mConnectType = toInteger(stream.readLine());
        } else if (key == cKeyNotAutoDisconnect) {
            mNotAutoDisconnect = ReadBoolean();
        } else if (key == cKeyWirelessWriteSize) {
            mWirelessWriteSize = toInteger(stream.readLine());
        } else if (key == cKeyRBTReqests) {
            mRBTReqestOpcode.clear();
            mRBTReqestData.clear();
            // K may be anything in a damaged file: only requests whose lines are present are read.
            const qint64 last = toInteger(stream.readLine());
            for (qint64 i = 0; i <= last && !stream.atEnd(); ++i) {
                mRBTReqestOpcode.append(stream.readLine());
                mRBTReqestData.append(stream.readLine());
            }
        } else if (key == cKeyBlueSMiRF) {
            if (ReadBoolean())
                mConnectType = 2;
        }
    } while (!stream.atEnd());

    mTis = nullptr;
    // A device path the system does not list must still be offered next time. Only the block
    // that is kept counts: a file of many blocks would otherwise name every one of them.
    if (mPortInfo && mPortInfo->mName.startsWith(u'/'))
        Platform::serialPortService().addNamedPath(mPortInfo->mName);
}

void PreferClass::WriteBoolean(bool value)
{
    if (mTos)
        *mTos << (value ? cTrue : cFalse) << '\n';
}

bool PreferClass::ReadBoolean()
{
    return mTis && mTis->readLine() == cTrue;
}

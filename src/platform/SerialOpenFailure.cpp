/*
 * Finds the reason for a failed open by setting the port control's error against the device
 * itself. Look reads the device's state, Classify turns that and the error into a Kind, and Text
 * words it for the person.
 */
#include "SerialOpenFailure.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace SerialOpenFailure {

Device Look(const QString &path)
{
    Device device;
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    // stat follows links, so a by-id link is judged by the device it leads to.
    if (name.isEmpty() || ::stat(name.constData(), &status) != 0)
        return device;
    device.mExists = true;
    device.mAccessible = ::access(name.constData(), R_OK | W_OK) == 0;
    device.mCharacterDevice = S_ISCHR(status.st_mode);
    return device;
}

// The order of the checks decides: cPermission on a device this user cannot read and write gives
// cNoPermission, while the same error on an accessible character device gives cBusy.
Kind Classify(const Device &device, PortError error)
{
    if (!device.mExists || error == PortError::cNotFound)
        return cNotFound;
    if (!device.mAccessible)
        return cNoPermission;
    if (!device.mCharacterDevice)
        return cNotSerial;
    return error == PortError::cPermission ? cBusy : cOther;
}

QString Text(Kind kind, const QString &port)
{
    switch (kind) {
    case cBusy:
        return QStringLiteral("%1 はほかのプログラムが使用中です。そのプログラムを終了してから、もう一度試して下さい。").arg(port);
    case cNoPermission:
        return QStringLiteral("%1 を使う権限がありません。Debian ではユーザーが dialout グループに入っている必要があります。"
                              "次のコマンドを実行し、ログインし直して下さい:\nsudo adduser $USER dialout")
            .arg(port);
    case cNotFound:
        return QStringLiteral("%1 が見つかりません。ケーブルとポート名を確認して下さい。").arg(port);
    case cNotSerial:
        return QStringLiteral("%1 はシリアルポートではありません。").arg(port);
    case cOther:
        return QStringLiteral("%1 を開けませんでした。").arg(port);
    case cNone:
    default:
        return {};
    }
}

}

/*
 * Checks a URL, a password file and a CA file and builds an endpoint from them, stopping at the
 * first problem. A failure comes back as a fresh endpoint with just mError set, so no half-filled
 * user or password travels with it. The password comes from the file if one is named, otherwise
 * from the environment.
 */
#include "MqttEndpoint.h"

#include "MqttLog.h"
#include "platform/AtomicWriter.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

MqttEndpoint failed(const QString &problem)
{
    MqttEndpoint endpoint;
    endpoint.mError = problem;
    return endpoint;
}

// The first line of file; on failure problem says why.
QByteArray passwordOfFile(const QString &file, QString &problem)
{
    QFile in(file);
    // Cleared so that an errno left from earlier is not given as the reason.
    errno = 0;
    if (!in.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("パスワードファイル「%1」を読めません（%2）。").arg(file, AtomicWriter::FileReason(in, errno));
        return QByteArray();
    }
    // One byte past the limit is enough to tell that a file is too large without reading it all.
    const QByteArray text = in.read(MqttEndpoint::cMaxPasswordFileBytes + 1);
    if (text.size() > MqttEndpoint::cMaxPasswordFileBytes) {
        problem = QStringLiteral("パスワードファイル「%1」がパスワードにしては大きすぎます。").arg(file);
        return QByteArray();
    }
    // A file of "abc", CR, LF and a note gives "abc"; without a line end the whole text counts.
    QByteArray line = text.left(text.indexOf('\n') < 0 ? text.size() : text.indexOf('\n'));
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        problem = QStringLiteral("パスワードファイル「%1」の最初の行が空です。").arg(file);
    return line;
}

}

MqttEndpoint MqttEndpoint::Make(const QString &url, const QString &passwordFile, const QString &caFile)
{
    MqttEndpoint endpoint;
    endpoint.mUrl = MqttUrl::Parse(url);
    if (!endpoint.mUrl.IsValid())
        return failed(endpoint.mUrl.mError);

    if (!passwordFile.isEmpty()) {
        if (endpoint.mUrl.mUser.isEmpty())
            return failed(QStringLiteral("パスワードファイルがありますが、URL にユーザー名がありません（mqtt://ユーザー名@ホスト名/トピック）。"));
        QString problem;
        endpoint.mPassword = passwordOfFile(passwordFile, problem);
        if (!problem.isEmpty())
            return failed(problem);
    } else if (qEnvironmentVariableIsSet(cPasswordVariable)) {
        if (endpoint.mUrl.mUser.isEmpty())
            qCInfo(lcMqtt) << cPasswordVariable << "is set but the URL names no user: no password is sent";
        else
            endpoint.mPassword = qgetenv(cPasswordVariable);
    }

    if (!caFile.isEmpty()) {
        if (!endpoint.mUrl.mTls)
            return failed(QStringLiteral("CA 証明書のファイルは mqtts:// の URL にだけ使えます。"));
        // Opened just to report an unreadable file here; the library is given the path and reads
        // it itself.
        QFile ca(caFile);
        errno = 0;
        if (!ca.open(QIODevice::ReadOnly))
            return failed(QStringLiteral("CA 証明書のファイル「%1」を読めません（%2）。").arg(caFile, AtomicWriter::FileReason(ca, errno)));
        // An absolute path still holds if the working directory changes before the connection
        // starts.
        endpoint.mCaFile = QFileInfo(caFile).absoluteFilePath();
    }
    return endpoint;
}

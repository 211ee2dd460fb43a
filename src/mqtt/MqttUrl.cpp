/*
 * Splits a broker URL into scheme, user, host, port and topic prefix, and builds topics and
 * display text from them. Parse() works from left to right and stops at the first problem,
 * returning an object that holds only the error. Topic(), Robot() and Text() take the prefix as
 * Parse() left it, percent-decoded and without a slash at either end.
 */
#include "MqttUrl.h"

#include <QUrl>

namespace {

// Starts from a fresh object, so parts already read do not leak into a failed result.
MqttUrl failed(const QString &problem)
{
    MqttUrl url;
    url.mError = problem;
    return url;
}

bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// The host's problem, or an empty text when it reads.
QString hostProblem(const QString &host)
{
    if (host.isEmpty())
        return QStringLiteral("URL にホスト名がありません（mqtt://ホスト名/トピック の形で書きます）。");
    // Only the brackets and a non-empty content are checked, not the address itself; "[]" has size
    // 2 and fails.
    if (host.startsWith(u'[')) {
        if (!host.endsWith(u']') || host.size() < 3)
            return QStringLiteral("URL のホスト「%1」の [ ] が閉じていません。").arg(host);
        return QString();
    }
    for (const QChar c : host) {
        // isLetterOrNumber() goes by Unicode, so host names in Japanese letters pass as well.
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_'))
            return QStringLiteral("URL のホスト名「%1」に使えない文字「%2」があります。").arg(host, c);
    }
    return QString();
}

}

MqttUrl MqttUrl::Parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return failed(QStringLiteral("URL が空です（mqtt://ホスト名/トピック の形で書きます）。"));
    const qsizetype schemeEnd = trimmed.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0)
        return failed(QStringLiteral("URL が mqtt:// か mqtts:// で始まっていません。"));
    // The scheme matches in any case, while the error message quotes it as typed.
    const QString scheme = trimmed.left(schemeEnd).toLower();
    MqttUrl url;
    if (scheme == QStringLiteral("mqtts"))
        url.mTls = true;
    else if (scheme != QStringLiteral("mqtt"))
        return failed(QStringLiteral("URL の方式「%1」は使えません。mqtt:// か mqtts:// で始めてください。")
                          .arg(trimmed.left(schemeEnd)));
    url.mPort = url.mTls ? cDefaultTlsPort : cDefaultPort;

    const QString rest = trimmed.mid(schemeEnd + 3);
    // The first slash ends the authority: "ana@host:1884/lab/r1" gives "ana@host:1884" and
    // "lab/r1". Without a slash the path is empty and is refused further down.
    const qsizetype pathStart = rest.indexOf(u'/');
    QString authority = pathStart < 0 ? rest : rest.left(pathStart);
    const QString path = pathStart < 0 ? QString() : rest.mid(pathStart + 1);

    // The last @ separates the user, so "a@b@host" means user "a@b" on "host".
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        // The message never repeats what came after the colon.
        if (userInfo.contains(u':'))
            return failed(QStringLiteral("URL にパスワードは書けません。パスワードは環境変数 MARNOOK_MQTT_PASSWORD か"
                                         "パスワードファイルで渡してください。"));
        url.mUser = QUrl::fromPercentEncoding(userInfo.toUtf8());
        if (hasControl(url.mUser))
            return failed(QStringLiteral("URL のユーザー名に制御文字があります。"));
        authority = authority.mid(at + 1);
    }

    // "[::1]:1884", "host:1884", "host".
    const qsizetype bracketEnd = authority.startsWith(u'[') ? authority.indexOf(u']') : -1;
    // The search starts at the closing bracket, because the colons inside an IPv6 address do not
    // introduce a port.
    const qsizetype colon = authority.indexOf(u':', bracketEnd < 0 ? 0 : bracketEnd);
    url.mHost = colon < 0 ? authority : authority.left(colon);
    const QString problem = hostProblem(url.mHost);
    if (!problem.isEmpty())
        return failed(problem);
    // Stored without brackets: "[::1]" has size 5, so mid(1, 3) leaves "::1". Text() puts them
    // back.
    if (url.mHost.startsWith(u'['))
        url.mHost = url.mHost.mid(1, url.mHost.size() - 2);
    if (colon >= 0) {
        const QString portText = authority.mid(colon + 1);
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        // toUInt() accepts a leading plus, hence the digit test. An empty port, as in "host:",
        // fails on ok first, so front() is never called on an empty text.
        if (!ok || port == 0 || port > 65535 || !portText.front().isDigit())
            return failed(QStringLiteral("URL のポート番号「%1」が 1 から 65535 の数ではありません。").arg(portText));
        url.mPort = quint16(port);
    }

    if (path.isEmpty())
        return failed(QStringLiteral("URL にトピックがありません（ホスト名の後に /lab/r1 のように書きます）。"));
    if (path.contains(u'#') || path.contains(u'+') || path.contains(u'?'))
        return failed(QStringLiteral("URL のトピック「%1」に # + ? は使えません。").arg(path));
    url.mPrefix = QUrl::fromPercentEncoding(path.toUtf8());
    // Tested again after decoding because "%23" and "%2B" become the wildcards # and + only now. A
    // "%3F" is allowed and becomes a plain question mark in the topic.
    if (url.mPrefix.contains(u'#') || url.mPrefix.contains(u'+'))
        return failed(QStringLiteral("URL のトピック「%1」に # + は使えません。").arg(url.mPrefix));
    if (hasControl(url.mPrefix) || url.mPrefix.contains(QChar(0)))
        return failed(QStringLiteral("URL のトピックに制御文字があります。"));
    if (url.mPrefix.startsWith(u'$'))
        return failed(QStringLiteral("URL のトピック「%1」は $ で始められません（ブローカーのためのトピックです）。").arg(url.mPrefix));
    if (url.mPrefix.endsWith(u'/') || url.mPrefix.startsWith(u'/'))
        return failed(QStringLiteral("URL のトピック「%1」の最初か最後の階層が空です（最後の階層がロボットの名前になります）。")
                          .arg(url.mPrefix));
    // Counted in UTF-8 bytes, as MQTT does: 20001 characters of three bytes make 60003 and are too
    // long.
    if (url.mPrefix.toUtf8().size() > cMaxPrefixBytes)
        return failed(QStringLiteral("URL のトピックが長すぎます。"));
    return url;
}

QByteArray MqttUrl::Topic(const char *leaf) const
{
    return mPrefix.toUtf8() + '/' + leaf;
}

QString MqttUrl::Robot() const
{
    // For a prefix without a slash lastIndexOf() gives -1, so mid(0) returns the whole of it.
    return mPrefix.mid(mPrefix.lastIndexOf(u'/') + 1);
}

QString MqttUrl::Text() const
{
    const QString user = mUser.isEmpty() ? QString() : mUser + u'@';
    const QString host = mHost.contains(u':') ? u'[' + mHost + u']' : mHost;
    return QStringLiteral("%1://%2%3:%4/%5").arg(mTls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), user, host)
        .arg(mPort)
        .arg(mPrefix);
}

/*
 * Turns a scope's channel setup from JSON text into a ScopeProfile and back. Read bounds the
 * file's size and hands the bytes to Parse, which checks the top level and then gives each element
 * of "channels" to readChannel. The first problem ends the reading and comes back as a profile
 * that holds only its error text, so a caller asks IsValid before using the rest. Keys not known
 * here travel in mOther, and ToJson writes the known ones over them.
 */
#include "ScopeProfile.h"

#include "acquisition/AcquisitionSettings.h"
#include "platform/AtomicWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <cmath>

namespace {

// Far beyond any sensible pause between two cycles.
constexpr double cMaxIntervalMs = 24.0 * 3600.0 * 1000.0;

// The keys readChannel handles itself, which others() must take out of what is kept. If "min" were
// missing here, a channel read with "min": 0 would still carry it in mOther, and ToJson would
// write it back after mMin had been cleared. A new key needs adding here as well as in the reading
// and the writing. "address" is read but not written by ToJson.
const QStringList cChannelKeys = {QStringLiteral("target"), QStringLiteral("address"), QStringLiteral("name"),
                                  QStringLiteral("scale"),  QStringLiteral("offset"),  QStringLiteral("unit"),
                                  QStringLiteral("color"),  QStringLiteral("min"),     QStringLiteral("max"),
                                  QStringLiteral("low"),    QStringLiteral("high"),    QStringLiteral("shown")};
// The same rule for the top level. It matters most for "reconnect" and "publish", which ToJson
// leaves out when unset and so would not overwrite a kept copy.
const QStringList cTopKeys = {QStringLiteral("version"), QStringLiteral("interval_ms"), QStringLiteral("reconnect"), QStringLiteral("publish"),
                              QStringLiteral("channels")};

QJsonObject others(const QJsonObject &object, const QStringList &known)
{
    QJsonObject rest = object;
    for (const QString &key : known)
        rest.remove(key);
    return rest;
}

// Reads the channel's key when it is there; false with problem set when it is of the wrong kind.
bool readNumber(const QJsonObject &object, const QString &key, std::optional<double> &out, const QString &where,
                QString &problem)
{
    // A missing key and an explicit null both succeed and leave out as the caller had it, so
    // "max": null means the same as no "max". A number in quotes, such as "5", is refused and not
    // converted.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        problem = QStringLiteral("%1の \"%2\" が数値ではありません。").arg(where, key);
        return false;
    }
    out = value.toDouble();
    return true;
}

bool readText(const QJsonObject &object, const QString &key, QString &out, const QString &where, QString &problem)
{
    // As with numbers, missing or null leaves out untouched. readChannel passes in empty strings,
    // so for "name", "address" and "color" an absent key and "" end the same way.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString()) {
        problem = QStringLiteral("%1の \"%2\" が文字列ではありません。").arg(where, key);
        return false;
    }
    out = value.toString();
    return true;
}

// The second half of a sentence: each text starts with の because readChannel puts the channel's
// number in front. The colour shown has already been through readChannel, so it appears in lower
// case.
QString faultText(ScopeChannel::Fault fault, const ScopeChannel &channel)
{
    switch (fault) {
    case ScopeChannel::cBadScale:
        return QStringLiteral("の \"scale\" が数値ではありません。");
    case ScopeChannel::cBadOffset:
        return QStringLiteral("の \"offset\" が数値ではありません。");
    case ScopeChannel::cBadColor:
        return QStringLiteral("の \"color\" が \"#rrggbb\" の形ではありません（「%1」）。").arg(channel.mColor);
    case ScopeChannel::cRangeOutOfOrder:
        return QStringLiteral("の \"min\" が \"max\" より小さくありません。");
    case ScopeChannel::cLimitsOutOfOrder:
        return QStringLiteral("の \"low\" が \"high\" より小さくありません。");
    case ScopeChannel::cNoFault:
        break;
    }
    return {};
}

// The index-th channel; false with problem set (and unknownTarget for a target there is none of).
bool readChannel(const QJsonValue &value, int index, ScopeChannel &channel, QString &problem, bool &unknownTarget)
{
    // People count channels from 1: index 0 is reported as チャンネル 1.
    const QString where = QStringLiteral("チャンネル %1 ").arg(index + 1);
    if (!value.isObject()) {
        problem = where + QStringLiteral("がオブジェクトではありません。");
        return false;
    }
    const QJsonObject object = value.toObject();
    const QString targetName = object.value(QStringLiteral("target")).toString();
    // toString gives an empty string for a value of another kind, so a number, a missing key and a
    // blank text all end here. Trimming is for this test only; the name is looked up as it was
    // written.
    if (!object.value(QStringLiteral("target")).isString() || targetName.trimmed().isEmpty()) {
        problem = where + QStringLiteral("に \"target\" (取得データ) がありません。");
        return false;
    }
    QString address;
    QString name;
    QString color;
    std::optional<double> scale;
    std::optional<double> offset;
    // Everything is gathered in this local, and channel is assigned only after the last check, so
    // a refusal leaves the caller's channel as it was.
    ScopeChannel read;
    // The chain stops at the first key that fails, so problem holds the message of that key.
    if (!readText(object, QStringLiteral("address"), address, where, problem)
        || !readText(object, QStringLiteral("name"), name, where, problem)
        || !readText(object, QStringLiteral("unit"), read.mUnit, where, problem)
        || !readText(object, QStringLiteral("color"), color, where, problem)
        || !readNumber(object, QStringLiteral("scale"), scale, where, problem)
        || !readNumber(object, QStringLiteral("offset"), offset, where, problem)
        || !readNumber(object, QStringLiteral("min"), read.mMin, where, problem)
        || !readNumber(object, QStringLiteral("max"), read.mMax, where, problem)
        || !readNumber(object, QStringLiteral("low"), read.mLow, where, problem)
        || !readNumber(object, QStringLiteral("high"), read.mHigh, where, problem))
        return false;
    // Unlike the texts and numbers, a null is refused here: only a missing "shown" falls back to
    // true.
    const QJsonValue shown = object.value(QStringLiteral("shown"));
    if (!shown.isUndefined() && !shown.isBool()) {
        problem = where + QStringLiteral("の \"shown\" が true か false ではありません。");
        return false;
    }
    // This fills read.mTarget, which OfTarget needs below for the default name and colour, so it
    // has to come before them.
    if (!AcquisitionSettings::TargetOfName(targetName, address.isEmpty() ? QStringLiteral("0x0530") : address, read.mTarget)) {
        problem = QStringLiteral("チャンネル %1 の取得データ「%2」はありません。").arg(index + 1).arg(targetName);
        // Set in this one case, so that the caller can tell a readable file with an unknown target
        // from a malformed one.
        unknownTarget = true;
        return false;
    }
    const ScopeChannel defaults = ScopeChannel::OfTarget(read.mTarget, index);
    read.mName = name.isEmpty() ? defaults.mName : name;
    // A colour from the file is lowered, so "#FF0000" is kept and written again as "#ff0000"; a
    // default is taken as it comes.
    read.mColor = color.isEmpty() ? defaults.mColor : color.toLower();
    read.mShown = shown.toBool(true);
    read.mScale = scale.value_or(1.0);
    read.mOffset = offset.value_or(0.0);
    read.mOther = others(object, cChannelKeys);
    // Checked last, once the defaults are in, so that the values judged are the ones the channel
    // will have.
    const ScopeChannel::Fault fault = read.Check();
    if (fault != ScopeChannel::cNoFault) {
        problem = QStringLiteral("チャンネル %1 ").arg(index + 1) + faultText(fault, read);
        return false;
    }
    channel = read;
    return true;
}

// What is wrong with the text, in the program's words rather than the parser's English.
QString parseReason(QJsonParseError::ParseError error)
{
    switch (error) {
    case QJsonParseError::UnterminatedObject:
        return QStringLiteral("オブジェクトの「,」か「}」がありません");
    case QJsonParseError::MissingNameSeparator:
        return QStringLiteral("名前の後に「:」がありません");
    case QJsonParseError::UnterminatedArray:
        return QStringLiteral("配列の「,」か「]」がありません");
    case QJsonParseError::MissingValueSeparator:
        return QStringLiteral("値の間に「,」がありません");
    case QJsonParseError::IllegalValue:
        return QStringLiteral("値として読めない文字があります");
    case QJsonParseError::TerminationByNumber:
        return QStringLiteral("数値の途中で終わっています");
    case QJsonParseError::IllegalNumber:
        return QStringLiteral("数値として読めません");
    case QJsonParseError::IllegalEscapeSequence:
        return QStringLiteral("文字列の「\\」の後が読めません");
    case QJsonParseError::IllegalUTF8String:
        return QStringLiteral("UTF-8 として読めない文字があります");
    case QJsonParseError::UnterminatedString:
        return QStringLiteral("文字列の「\"」が閉じていません");
    case QJsonParseError::MissingObject:
        return QStringLiteral("オブジェクトがありません");
    case QJsonParseError::DeepNesting:
        return QStringLiteral("入れ子が深すぎます");
    case QJsonParseError::DocumentTooLarge:
        return QStringLiteral("大きすぎます");
    case QJsonParseError::GarbageAtEnd:
        return QStringLiteral("終わりの後に余計な文字があります");
    case QJsonParseError::NoError:
        break;
    }
    // Reached for NoError and for any code the switch does not list, so the message is never left
    // without a reason.
    return QStringLiteral("読めない所があります");
}

// The text must not be empty, since IsValid looks at nothing but mError. Starting from a fresh
// profile also drops whatever had been read before the problem.
ScopeProfile failed(const QString &problem)
{
    ScopeProfile profile;
    profile.mError = problem;
    return profile;
}

}

// Reconnect, publish and the unknown keys stay at their defaults, so a caller that wants to keep
// those of a file must copy them over. Nothing is checked here; the limits on interval and channel
// count are applied by Parse.
ScopeProfile ScopeProfile::Of(const QList<ScopeChannel> &channels, double intervalMs)
{
    ScopeProfile profile;
    profile.mIntervalMs = intervalMs;
    profile.mChannels = channels;
    return profile;
}

ScopeProfile ScopeProfile::Parse(const QByteArray &text)
{
    // As an empty data file is told: nothing to read is not a fault of the JSON in it.
    if (text.trimmed().isEmpty())
        return failed(QStringLiteral("ファイルが空です。"));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return failed(QStringLiteral("JSON として読めません（%1 文字目: %2）。").arg(error.offset + 1).arg(parseReason(error.error)));
    if (!document.isObject())
        return failed(QStringLiteral("JSON のオブジェクトではありません。"));
    const QJsonObject top = document.object();

    // The version is settled before any other key, so a file of another version is refused for
    // that and not for a key it may use differently.
    const QJsonValue version = top.value(QStringLiteral("version"));
    if (!version.isDouble())
        return failed(QStringLiteral("\"version\" がありません。"));
    // Compared as doubles: 1.0 passes as 1, while 1.5 is refused instead of being cut to 1.
    if (version.toDouble() != double(cVersion))
        return failed(QStringLiteral("\"version\" %1 のプロファイルは読めません（読めるのは %2）。").arg(version.toDouble()).arg(cVersion));

    ScopeProfile profile;
    const QJsonValue interval = top.value(QStringLiteral("interval_ms"));
    if (!interval.isUndefined()) {
        // Zero and exactly cMaxIntervalMs (86,400,000 ms, one day) are accepted. Writing the lower
        // bound as a negated >= refuses a NaN too. Without the key the interval keeps the member's
        // 500 ms.
        if (!interval.isDouble() || !(interval.toDouble() >= 0.0) || interval.toDouble() > cMaxIntervalMs)
            return failed(QStringLiteral("\"interval_ms\" が 0 以上の ms ではありません。"));
        profile.mIntervalMs = interval.toDouble();
    }
    const QJsonValue reconnect = top.value(QStringLiteral("reconnect"));
    if (!reconnect.isUndefined() && !reconnect.isBool())
        return failed(QStringLiteral("\"reconnect\" が true か false ではありません。"));
    profile.mReconnect = reconnect.toBool(false);
    const QJsonValue publish = top.value(QStringLiteral("publish"));
    if (!publish.isUndefined() && !publish.isString())
        return failed(QStringLiteral("\"publish\" (MQTT の送信先) が文字列ではありません。"));
    // A text of blanks alone becomes empty, which counts as not set, so ToJson will not write it.
    profile.mPublish = publish.toString().trimmed();
    const QJsonValue channels = top.value(QStringLiteral("channels"));
    if (!channels.isArray() || channels.toArray().isEmpty())
        return failed(QStringLiteral("\"channels\" (チャンネルの一覧) がないか空です。"));
    const QJsonArray list = channels.toArray();
    // Tested before any channel is read, which also keeps the index within int for the cast below.
    if (list.size() > cMaxChannels)
        return failed(QStringLiteral("チャンネルは %1 個までです（%2 個あります）。").arg(cMaxChannels).arg(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        ScopeChannel channel;
        QString problem;
        bool unknownTarget = false;
        if (!readChannel(list.at(i), int(i), channel, problem, unknownTarget)) {
            ScopeProfile refused = failed(problem);
            refused.mUnknownTarget = unknownTarget;
            return refused;
        }
        profile.mChannels.append(channel);
    }
    profile.mOther = others(top, cTopKeys);
    return profile;
}

ScopeProfile ScopeProfile::Read(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("ファイルを読めませんでした。（%1）").arg(AtomicWriter::FileReason(in, errno)));
    // An early refusal by the reported size. The read below asks for one byte more than the limit,
    // so a file that grew since, or whose size was not reported truly, is still caught: 1,048,576
    // bytes pass and 1,048,577 do not.
    if (in.size() > cMaxFileBytes)
        return failed(QStringLiteral("プロファイルにしては大きすぎます（%1 バイト）。").arg(in.size()));
    // Cleared so that a reason given below comes from this read and not from an earlier call.
    errno = 0;
    const QByteArray text = in.read(cMaxFileBytes + 1);
    // Asked before Parse, which would otherwise report a read that failed with no data as an empty
    // file.
    if (in.error() != QFileDevice::NoError)
        return failed(QStringLiteral("ファイルを読めませんでした。（%1）").arg(AtomicWriter::FileReason(in, errno)));
    if (text.size() > cMaxFileBytes)
        return failed(QStringLiteral("プロファイルにしては大きすぎます。"));
    return Parse(text);
}

QByteArray ScopeProfile::ToJson() const
{
    // Starting from the kept keys and inserting over them lets the members win wherever a name
    // occurs in both. QJsonObject sorts its keys, so the order of the inserts does not show in the
    // file.
    QJsonObject top = mOther;
    top.insert(QStringLiteral("version"), cVersion);
    top.insert(QStringLiteral("interval_ms"), mIntervalMs);
    // Left out when false, which Parse reads back as false; "publish" and a channel's "shown" are
    // left out at their defaults in the same way.
    if (mReconnect)
        top.insert(QStringLiteral("reconnect"), true);
    if (!mPublish.isEmpty())
        top.insert(QStringLiteral("publish"), mPublish);
    QJsonArray list;
    for (const ScopeChannel &channel : mChannels) {
        QJsonObject object = channel.mOther;
        // An SRAM byte at a typed address is written as "SRAM 0x04D4", which reads as itself.
        object.insert(QStringLiteral("target"), channel.mTarget.mName);
        object.insert(QStringLiteral("name"), channel.mName);
        object.insert(QStringLiteral("scale"), channel.mScale);
        object.insert(QStringLiteral("offset"), channel.mOffset);
        object.insert(QStringLiteral("unit"), channel.mUnit);
        // Without the key, the next reading gives the channel the default colour for its target
        // and place in the list.
        if (!channel.mColor.isEmpty())
            object.insert(QStringLiteral("color"), channel.mColor);
        // The test is whether a value is set, not what it is, so a minimum of 0 is written. An
        // unset one is left out and reads back as unset.
        if (channel.mMin)
            object.insert(QStringLiteral("min"), *channel.mMin);
        if (channel.mMax)
            object.insert(QStringLiteral("max"), *channel.mMax);
        if (channel.mLow)
            object.insert(QStringLiteral("low"), *channel.mLow);
        if (channel.mHigh)
            object.insert(QStringLiteral("high"), *channel.mHigh);
        if (!channel.mShown)
            object.insert(QStringLiteral("shown"), false);
        list.append(object);
    }
    top.insert(QStringLiteral("channels"), list);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

QString ScopeProfile::Write(const QString &file) const
{
    return AtomicWriter::SaveBytes(file, ToJson());
}

/*
 * Reads and writes the window's settings through one QSettings store, opened in the constructor
 * and flushed in the destructor. A getter and its setter share a key constant, and a key not
 * stored yet gives the getter's default, so a first start needs no preparation. Values come back
 * as stored, without a check of their range.
 */
#include "ScopeSettings.h"

#include "settings/PreferClass.h"

#include <QDir>
#include <QSettings>

namespace {

// The stored names: with a changed one, the value kept under the old name is no longer found and
// the default returns.
const QString cGeometry = QStringLiteral("window/geometry");
const QString cChannels = QStringLiteral("channels/profile");
const QString cSpan = QStringLiteral("view/span");
const QString cShared = QStringLiteral("view/shared_axis");
const QString cStopCount = QStringLiteral("run/stop_count");
const QString cReconnect = QStringLiteral("run/reconnect");
const QString cAlarmSound = QStringLiteral("run/alarm_sound");

}

ScopeSettings::ScopeSettings(const QString &storeName)
{
    const QString folder = PreferClass::GetPreferFolder(storeName);
    // IniFormat with a full path gives a plain file on every platform; the native format would be
    // the registry on Windows.
    if (folder.isEmpty())
        mSettings = std::make_unique<QSettings>();
    else
        mSettings = std::make_unique<QSettings>(QDir(folder).filePath(QStringLiteral("Scope.ini")), QSettings::IniFormat);
}

// Defined here because the header only declares QSettings, and unique_ptr needs the whole type to
// delete it.
ScopeSettings::~ScopeSettings()
{
    mSettings->sync();
}

QString ScopeSettings::File() const
{
    return mSettings->fileName();
}

QByteArray ScopeSettings::Geometry() const
{
    return mSettings->value(cGeometry).toByteArray();
}

void ScopeSettings::SetGeometry(const QByteArray &geometry)
{
    mSettings->setValue(cGeometry, geometry);
}

ScopeProfile ScopeSettings::Channels() const
{
    const QByteArray text = mSettings->value(cChannels).toByteArray();
    // A missing key reads as empty bytes; it gets its own message instead of going through Parse.
    if (text.isEmpty()) {
        ScopeProfile none;
        none.mError = QStringLiteral("チャンネルがありません。");
        return none;
    }
    return ScopeProfile::Parse(text);
}

void ScopeSettings::SetChannels(const ScopeProfile &profile)
{
    mSettings->setValue(cChannels, profile.ToJson());
}

int ScopeSettings::SpanIndex() const
{
    // Text that is no number also gives 0; whether the index fits the list of spans is for the
    // caller to check.
    return mSettings->value(cSpan, 0).toInt();
}

void ScopeSettings::SetSpanIndex(int index)
{
    mSettings->setValue(cSpan, index);
}

bool ScopeSettings::SharedAxis() const
{
    return mSettings->value(cShared, false).toBool();
}

void ScopeSettings::SetSharedAxis(bool shared)
{
    mSettings->setValue(cShared, shared);
}

QString ScopeSettings::StopCountText() const
{
    // Kept as text, since the default is a word and not a count.
    return mSettings->value(cStopCount, QStringLiteral("しない")).toString();
}

void ScopeSettings::SetStopCountText(const QString &text)
{
    mSettings->setValue(cStopCount, text);
}

bool ScopeSettings::Reconnect() const
{
    return mSettings->value(cReconnect, false).toBool();
}

void ScopeSettings::SetReconnect(bool reconnect)
{
    mSettings->setValue(cReconnect, reconnect);
}

bool ScopeSettings::AlarmSound() const
{
    return mSettings->value(cAlarmSound, false).toBool();
}

void ScopeSettings::SetAlarmSound(bool sound)
{
    mSettings->setValue(cAlarmSound, sound);
}

#pragma once

#include "ScopeProfile.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QSettings;

// The scope window's own settings, in "Scope.ini" beside the preferences file, which stays as it
// is: the window's geometry, the last channels and interval (as a profile), the view's choices and
// how an unattended run is watched.
class ScopeSettings
{
public:
    // The file in the preferences folder of storeName; in memory only when there is none.
    explicit ScopeSettings(const QString &storeName = QStringLiteral("Marnook"));
    ~ScopeSettings();
    ScopeSettings(const ScopeSettings &) = delete;
    ScopeSettings &operator=(const ScopeSettings &) = delete;

    QString File() const;

    QByteArray Geometry() const;
    void SetGeometry(const QByteArray &geometry);
    // The last channels; invalid (no channels) when none were kept or they no longer read.
    ScopeProfile Channels() const;
    void SetChannels(const ScopeProfile &profile);
    int SpanIndex() const;
    void SetSpanIndex(int index);
    bool SharedAxis() const;
    void SetSharedAxis(bool shared);
    QString StopCountText() const;
    void SetStopCountText(const QString &text);
    // "ケーブルが抜けても続ける": a run rides through a port that goes away.
    bool Reconnect() const;
    void SetReconnect(bool reconnect);
    // A sound at each limit crossed while the window is not in front.
    bool AlarmSound() const;
    void SetAlarmSound(bool sound);

private:
    std::unique_ptr<QSettings> mSettings;
};

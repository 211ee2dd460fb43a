/*
 * Names a published line's field after the channel's target, with runs of spaces collapsed first
 * to give one underscore.
 */
#include "MqttChannel.h"

QString MqttChannel::FieldName() const
{
    const QString target = mTarget.simplified();
    if (target.compare(QStringLiteral("SRAM ADDRESS"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("sram_0x%1").arg(mAddress, 4, 16, QChar(u'0'));
    return target.toLower().replace(u' ', u'_');
}

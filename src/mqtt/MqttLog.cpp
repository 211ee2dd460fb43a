/*
 * Defines the category behind lcMqtt, with messages below info off by default.
 */
#include "MqttLog.h"

Q_LOGGING_CATEGORY(lcMqtt, "marnook.mqtt", QtInfoMsg)

#pragma once

#include <QLoggingCategory>

// Connections, refusals and dropped lines; never a password. The library's notes of every packet
// are debug messages, off unless the rules ask for them.
Q_DECLARE_LOGGING_CATEGORY(lcMqtt)

#pragma once

#include <QLoggingCategory>

// Connections, refusals and dropped lines; never a password.
Q_DECLARE_LOGGING_CATEGORY(lcMqtt)

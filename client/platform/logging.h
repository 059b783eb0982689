#pragma once
// Logging categories of the platform layer. Debug output is off by default;
// QT_LOGGING_RULES="tarvesa.*.debug=true" turns it on.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform) // "tarvesa.platform": configuration, site files, programs started

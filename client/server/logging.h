#pragma once
// Logging categories of the client's server access. Debug output is off by
// default; QT_LOGGING_RULES="tarvesa.*.debug=true" turns it on.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcServer) // "tarvesa.server": connections and calls

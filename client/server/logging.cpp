/*
 * Defines the server access category, enabling info messages and above.
 */
#include "server/logging.h"

Q_LOGGING_CATEGORY(lcServer, "tarvesa.server", QtInfoMsg)

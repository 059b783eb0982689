/*
 * Defines lcPlatform, which shows info messages and above by default.
 */
#include "platform/logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "tarvesa.platform", QtInfoMsg)

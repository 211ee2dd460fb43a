/*
 * Defines the lcResults logging category, which Qt's filter rules switch by its string.
 */
#include "ResultsLog.h"

Q_LOGGING_CATEGORY(lcResults, "marnook.results")

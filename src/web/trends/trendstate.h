#pragma once
// State of the trends page that outlives a request. What one request
// settles (period, group, chart files, statistics ranges) is a TrendRequest
// (web/trends/trendrequest.h), built by the page and passed on.

#include "web/trends/trendrequest.h"

#include <QLocale>

struct TrendState
{
    // Dates are read and shown in this locale's short format (four-digit
    // year); tests set it.
    QLocale locale = QLocale::system();
};

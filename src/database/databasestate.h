#pragma once
// Database logging state.

#include <QDateTime>

struct DatabaseState
{
    // Time of the last periodic database row (the start time until the first).
    QDateTime LastLogTime;
};

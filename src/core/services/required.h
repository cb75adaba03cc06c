#pragma once
// A service a caller needs but the context lacks is an error of its own,
// never a silent stand-in: the caller's handler logs "Object required" with
// the service's name, as for any object that is not set.

#include "core/vbconvert.h"

template <typename Service>
Service &requiredService(Service *service, const char *name)
{
    if (!service)
        throw VbError(VbError::ObjectNotSet, QStringLiteral("Object required: '%1'").arg(QLatin1String(name)));
    return *service;
}

#pragma once
// A page module taking the request and response of the page in service (the
// forecast page's entry, kept by the WebPages service).

#include "platform/host/api/hostapi.h"

#include <QString>
#include <functional>

struct PluginContext;

using PageEntry = std::function<QString(PluginContext &, host::WebRequest &, host::WebResponse &)>;

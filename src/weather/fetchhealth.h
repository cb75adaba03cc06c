#pragma once
// Failure reports of the web fetches: pages, downloads and the station
// upload. Each source, an address without its query (the query may carry a
// password) and without user information, is watched on its own:
//
// - its first failure, and every change in the way it fails, makes one line
//   in the host log: the address and the failure in words (the HTTP status,
//   the network error, or no answer in time);
// - while it goes on failing the same way, the failures are only counted;
// - its first answer after failures makes one line with their count.
//
// A source that answers logs nothing, so a healthy minute cycle stays quiet.

#include <QString>

struct PluginContext;
class HttpFetch;

// scheme://host[:port]/path of an address: what the log may show.
QString FetchSourceName(const QString &url);

// True when the failure made a line (the first, or a change in the way of
// failing); false when it was only counted.
bool ReportFetchFailure(PluginContext &ctx, const QString &url, const QString &failure);
void ReportFetchAnswer(PluginContext &ctx, const QString &url);
// The outcome of a transfer that ran to its end.
void ReportFetch(PluginContext &ctx, const HttpFetch &fetch);

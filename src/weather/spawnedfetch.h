#pragma once
// Polling fetches through the download (an in-process transfer into a file;
// no program is ever run):
//
// - GetSpawnedURL(url): page text. The output file SpawnedURLFile appears
//   only once complete; a poll that finds it returns its text and deletes
//   it. A download still running is left alone for five polls and replaced
//   on the sixth. With UseInet the request goes to slot 0 of the transfer
//   controls (shared with the fetch object: whichever polls first takes the
//   text).
// - GetSpawnedImage(url, file): starts a download of url into file unless
//   one is running (again replaced after five polls that found it running);
//   the file must lie in the data folders (ConfinedOutputFile). Only an
//   image replaces the file (ImageAnswerFailure): any other answer is a
//   failure, logged as every failed fetch, and the last image stays.
//
// Errors are logged "GetSpawnedURL" / "GetSpawnedImage"; the fetch then
// returns "".

#include <QString>

struct PluginContext;

QString GetSpawnedURL(PluginContext &ctx, const QString &url);
void GetSpawnedImage(PluginContext &ctx, const QString &url, const QString &file);

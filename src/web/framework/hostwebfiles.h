#pragma once
// What the native header, menu and footer routines read of the host's own
// web set-up: files below the host's folder, the host's web settings, its
// include-page settings, the weather data file another weather source keeps
// and the host's menu database; and the escaping of outside texts put into
// a page.

#include "platform/database/session.h"

#include <QString>

struct PluginContext;

// What FileContents answers for a missing, empty or all-blank file.
inline constexpr char kNoFile[] = "No File";

// The files the host's web pages use.
inline constexpr char kIncludesIni[] = "includes.ini";
inline constexpr char kIncludesSection[] = "header.asp";
inline constexpr char kWebSettingsIni[] = "web_settings.ini";
inline constexpr char kWebSettingsSection[] = "Settings";
inline constexpr char kWeatherDataIni[] = "WeatherData.ini";
// Sections of WeatherData.ini as the weather source that writes it names them.
inline constexpr char kWeatherCurrentSection[] = "Current";
inline constexpr char kWeatherHighLowSection[] = "HighLow";
inline constexpr char kWeatherForecastSection[] = "Extended";

// The whole text of a file (single-byte text), or kNoFile when the file is
// missing, empty or holds only blanks; "" (neither) after a logged failure,
// such as a file too large to put into a page.
QString FileContents(PluginContext &ctx, const QString &path);

// Full path of a file below the host's folder, `relative` written with "/"
// ("html/links.htm"). Each part is matched regardless of letter case, as the
// host's own file system does; a part "..", "." or empty, or a separator
// inside a part, throws VbError (PathNotFound) so that no setting can point
// outside the host's folder.
QString HostFilePath(PluginContext &ctx, const QString &relative);

// One of the host's own web settings (site title, refresh, custom pages):
// from its settings file on hosts that keep them there (gHostINISettings 1),
// else from the registry location older hosts use, which this platform does
// not have: that read throws HostError as a missing registry value does.
QString HostWebSetting(PluginContext &ctx, const QString &key);

// includes.ini [header.asp] and web_settings.ini [Settings].
QString IncludesSetting(PluginContext &ctx, const QString &key);
void SaveIncludesSetting(PluginContext &ctx, const QString &key, const QString &value);
QString WebSettingsValue(PluginContext &ctx, const QString &key);
QString WeatherDataValue(PluginContext &ctx, const char *section, const QString &key);

// The host's menu database: none when dbpath is "NA" (exact case) or empty.
bool HasMenuDatabase(PluginContext &ctx);
// The connection of the text dbpath: the file it names (a "Data Source=..."
// part of a connection text, else the whole text), relative names below the
// host's folder. Never created: a wrong text fails when opened.
dbaccess::ConnectionSpec MenuDatabase(PluginContext &ctx);

// A server variable of the request in service ("REMOTE_ADDR", ...); throws
// HostError outside a page request.
QString ServerVariable(PluginContext &ctx, const QString &name);

// An outside text as HTML text or attribute value: & < > " ' escaped.
QString HtmlText(const QString &text);
// An outside text inside a double- or single-quoted script string:
// backslash, quotes and line breaks escaped, and "</" broken so that the
// text cannot end the script.
QString ScriptText(const QString &text);

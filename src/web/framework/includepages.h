#pragma once
// Loading the host's include pages into the page template engine (header
// mode 1). The pages are read from the host's HTML folder (plain script
// files from its Scripts folder), turned from ASP pages into procedure code,
// their include directives loaded first (depth first, in directive order),
// and added to the engine. The engine is made on the first page request in
// that mode and built once per process (ctx.web.PageScript, PageScriptBuilt).

#include <QString>
#include <functional>

struct PluginContext;
class PageTemplateEngine;

// Makes PageScript and adds the request-binding procedure "setObjects".
void HTMLInit(PluginContext &ctx);
// Loads the four include pages into PageScript and marks it built.
void HTMLBuild(PluginContext &ctx);
// One ASP include page, converted, with its includes.
void AccumulateHTMLReferences(PluginContext &ctx, const QString &name, PageTemplateEngine &engine);
// One plain script file of the Scripts folder, with its includes.
void AccumulateReferences(PluginContext &ctx, const QString &name, PageTemplateEngine &engine);

// Pure steps, tested on their own.
// The ASP markers removed, HTML comment starts made comments, and every
// Response.Write (any case) made fsg.Add.
QString ConvertAspPage(const QString &text);
// The file an include name stands for: names with "\\" or ":" as they are,
// others below <app>/<folder> (folder "HTML" or "Scripts"); "\" becomes "/".
QString IncludeFilePath(const QString &appPath, const QString &folder, const QString &name);
// Cuts every include directive out of the text, calling load(name) for each
// in order; a directive without two double quotes after it stays.
// aspNames: "/" in the name becomes "\" before trimming.
QString ExpandIncludes(const QString &text, bool aspNames, const std::function<void(const QString &)> &load);

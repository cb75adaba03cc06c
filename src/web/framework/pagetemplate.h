#pragma once
// The host's include pages as page templates.
//
// In the compatibility header mode the plug-in's pages borrow the host's
// look: the host's include pages (style, misc functions, header, menu) are
// loaded once and their procedures called by name for the settings,
// security and client steps and for the page header, cells and footer.
// Those pages are files from outside the plug-in, so they are never run as
// a program. The engine understands exactly the template form of a page
// procedure and refuses everything else when the code is added:
//
//   Sub name(p1, p2) ... End Sub / Function name(p) ... End Function
//   fsg.Add <expr>      append text to the call's output ("fsg.Add(expr)" too)
//   fsg.Reset           forget the output so far
//   name = <expr>       the function's result (name: the function's own)
//   Dim ... / Set a = b accepted and ignored (no object variables here)
//
//   <expr>: terms joined by "&": "text" (quotes doubled inside), a number,
//   True, False, vbCrLf, vbTab, a parameter, parameter(n) of an array
//   argument, fsg.value (the output so far), or (expr).
//
// Code outside procedures (HTML left over from the page, declarations,
// class blocks) is ignored: it is never executed. Names compare regardless
// of case; "'" starts a comment outside quotes. A procedure line the
// template form does not know makes AddCode fail for that whole piece of
// code, naming the line, so a page that needs more than templates shows up
// in the log instead of rendering half.
//
// Each Run starts with empty output. Work is bounded by the code's size (no
// loops, no calls between procedures), so the time-out never comes into
// play; it is kept because the page frame's owner sets it.

#include "platform/host/api/hostapi.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <vector>

class PageTemplateEngine
{
public:
    PageTemplateEngine();
    ~PageTemplateEngine();
    PageTemplateEngine(const PageTemplateEngine &) = delete;
    PageTemplateEngine &operator=(const PageTemplateEngine &) = delete;

    QString Language;
    bool AllowUI = false;
    qint32 Timeout = 0;

    // Host objects are named for the pages, but templates cannot call them.
    void AddObject(const QString &name, host::HsApplication *object, bool addMembers);
    // Adds the procedures of one piece of code, all or none. Throws VbError
    // (syntax error, name redefined, unsupported statement).
    void AddCode(const QString &code);
    // Calls a procedure. Arguments: texts, numbers, Booleans, lists (for
    // parameter(n)); anything else reads as the empty text. Returns the
    // function's result (an invalid QVariant for a Sub or when not set).
    // Throws VbError for an unknown procedure, a wrong argument count or a
    // bad subscript.
    QVariant Run(const QString &name, const QVariantList &args = {});
    bool HasProcedure(const QString &name) const;

    // Include files already loaded into this engine (cleaned absolute paths),
    // so a file that includes itself, or is included twice, loads once.
    QSet<QString> loadedFiles;

    struct Procedure;

private:
    QHash<QString, std::shared_ptr<Procedure>> m_procedures; // key: lower-case name
    QHash<QString, host::HsApplication *> m_objects;
};

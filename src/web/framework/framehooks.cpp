// Plain defaults of the frame hooks.
#include "web/framework/framehooks.h"

#include "core/plugincontext.h"
#include "web/pages/trendspage.h"

#include <QDesktopServices>
#include <QUrl>

QString PageNotAvailable(const QString &title)
{
    const QString t = title.toHtmlEscaped();
    return QStringLiteral("<html><head><title>%1</title></head><body><h1>%1</h1>"
                          "<p>This page is not available in this version.</p></body></html>")
        .arg(t);
}

// The document is a fixed file of the installation; it is handed to the
// desktop as a file address, never through a command line.
void OpenDocumentOnServer(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

FrameHooks::FrameHooks()
{
    Temperature_ASP = ::Temperature_ASP;
}

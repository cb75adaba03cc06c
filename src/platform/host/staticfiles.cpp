#include "platform/host/staticfiles.h"

namespace host {

std::optional<StaticFile> resolveStaticFile(const QString &htmlRoot, const QString &requestPath)
{
    Q_UNUSED(htmlRoot);
    Q_UNUSED(requestPath);
    return std::nullopt;
}

} // namespace host

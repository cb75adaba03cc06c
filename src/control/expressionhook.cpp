// The limit expressions' stand-in: plain numbers only.
#include "control/controlstate.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"

// Reads the text as one single number, with no engine and no device lookup: with "," as decimal
// character "72,5" gives 72.5, while "R1" is logged and gives 0.
float PlainNumberExpression(PluginContext &ctx, const QString &text)
{
    // Lives outside the try so the handler can log it.
    QString s = text;
    try {
        if (!ctx.settings.decimalCharacter.isEmpty())
            s.replace(ctx.settings.decimalCharacter, QStringLiteral("."));
        if (s.isEmpty())
            return 0;
        if (!IsNumeric(s))
            throw VbError(VbError::TypeMismatch, QStringLiteral("not a plain number"));
        return CSng(s);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("Expression ") + s + QLatin1Char('/'), e);
        return 0;
    }
}

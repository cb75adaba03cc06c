/*
 * Checks that GetFormValue reads the request the context currently points to: it throws
 * platform::HostError before one is set, and afterwards returns that request's form value.
 */
#include "web/framework/formvalue.h"

#include "core/plugincontext.h"

#include <gtest/gtest.h>

namespace {

// Only Group has a value, so any other key shows what an absent field gives.
class FormRequest : public host::WebRequest
{
public:
    QString Form(const QString &name) const override { return name == QLatin1String("Group") ? "Outside" : ""; }
    QStringList FormKeys() const override { return {QStringLiteral("Group")}; }
    QString QueryString(const QString &) const override { return QString(); }
    QString QueryStringRaw() const override { return QString(); }
    QString ServerVariables(const QString &) const override { return QString(); }
};

TEST(FormValue, ComesFromThePageInService)
{
    PluginContext ctx;
    EXPECT_THROW(GetFormValue(ctx, QStringLiteral("Group")), platform::HostError);
    FormRequest request;
    ctx.web.gRequest = &request;
    EXPECT_EQ(GetFormValue(ctx, QStringLiteral("Group")), QStringLiteral("Outside"));
    // QString compares null and empty as equal, so either would pass here.
    EXPECT_EQ(GetFormValue(ctx, QStringLiteral("Other")), QString());
}

} // namespace

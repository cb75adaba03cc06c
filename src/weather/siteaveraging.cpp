/*
 * Refreshes one average device per element of the other plug-in's stations, reading through the
 * host and writing back only on change. AverageSiteData walks the element type table and sends
 * each element down one of two paths: wind direction is copied from the first station, while the
 * rest, text elements aside, go through averageElement. That one gathers a string from each
 * station, has AverageOfStations reduce them to one number text, and stores it as text and as a
 * scaled value.
 */
#include "weather/siteaveraging.h"

#include "core/constanttables.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "sensors/statusstrings.h"

namespace {

constexpr int kTypeWindDirection = 1;
constexpr int kTypeText = 28;
constexpr int kFirstAverageUnit = 71;
constexpr int kUnitsPerStation = 20;

// Copies the first station's wind direction into its average device.
void copyWindDirection(PluginContext &ctx, const QString &source, const QString &target)
{
    host::HsApplication &hs = *ctx.hs;
    const QString text = hs.DeviceString(source);
    // The text alone decides whether anything is written, so the last-change time moves only when
    // the displayed direction does.
    if (text == hs.DeviceString(target))
        return;
    hs.SetDeviceString(target, text);
    hs.SetDeviceValue(target, hs.DeviceValue(source));
    hs.SetDeviceLastChange(target, ctx.now());
}

// With a site count of 3, element 2 reads units 3, 23 and 43.
void averageElement(PluginContext &ctx, int element, int type, const QString &target)
{
    host::HsApplication &hs = *ctx.hs;
    QStringList strings;
    for (int s = 0; s < ctx.settings.NimbrixSiteCount; ++s)
        strings << StripHTML(ctx, hs.DeviceString(ctx.settings.NimbrixHouseCode +
                                                   QString::number(s * kUnitsPerStation + element + 1)));
    const QString average = AverageOfStations(ctx, strings);
    QString text = average;
    if (ctx.settings.UseHTML) {
        const std::optional<QString> html = FormatHTML(ctx, type, average, QString());
        if (!html)
            return; // logged there; the device keeps its last text
        text = *html;
    }
    // The value holds hundredths, so "12.35" is stored as 1235. It comes from the plain average
    // because text may be formatted HTML by now.
    const qint32 value = CLng(RoundHalfEven(CSng(average) * 100.0f));
    if (text == hs.DeviceString(target))
        return;
    hs.SetDeviceString(target, text);
    hs.SetDeviceValue(target, value);
    hs.SetDeviceLastChange(target, ctx.now());
}

} // namespace

QString AverageOfStations(PluginContext &ctx, const QStringList &strippedStrings)
{
    // Keeps the division below from running with a count of zero.
    if (strippedStrings.isEmpty())
        return QStringLiteral("0");
    float sum = 0.0f;
    for (const QString &s : strippedStrings)
        sum += CSng(MakeNumber(ctx, s));
    return NumberText(RoundHalfEven(sum / float(strippedStrings.size()), 2));
}

void AverageSiteData(PluginContext &ctx)
{
    // A PlatformError ends the whole pass: devices already written keep their new averages, later
    // elements wait for the next call.
    try {
        const QString source = ctx.settings.NimbrixHouseCode;
        const QString target = ctx.core.gBaseCode2;
        // Without either house code there is no device to read or to write.
        if (source.isEmpty() || target.isEmpty())
            return;
        for (int a = 0; a < int(tables::NimbrixElementType.size()); ++a) {
            const int t = tables::NimbrixElementType[a];
            const QString targetCode = target + QString::number(kFirstAverageUnit + a);
            if (t == kTypeWindDirection)
                copyWindDirection(ctx, source + QString::number(a + 1), targetCode);
            else if (t != kTypeText)
                averageElement(ctx, a, t, targetCode);
        }
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("AverageSiteData"), e, 3);
    }
}

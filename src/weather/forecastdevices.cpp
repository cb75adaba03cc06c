/*
 * Writes forecast values to host devices, through UpdateForecastDevices for the current items and
 * UpdateDevice for a single item. Both build the text with deviceText and compare it with what the
 * device shows, so the host's own string serves as the memory of the last write. Both also log
 * exceptions instead of passing them on, so a failing device does not keep the caller from storing
 * its row.
 */
#include "weather/forecastdevices.h"

#include "core/constanttables.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "sensors/statusstrings.h"

namespace {

constexpr int VisibilityItem = 4;

// The device text of an item: the status string with UseHTML, else the
// plain value. Empty optional when the status string failed (logged there).
std::optional<QString> deviceText(PluginContext &ctx, int item, const QString &value, const QString &image)
{
    if (!ctx.settings.UseHTML)
        return value;
    return FormatHTML(ctx, tables::ForecastVDType.at(std::size_t(item)), value, image);
}

void showCurrentItem(PluginContext &ctx, const ForecastRow &row, int item)
{
    const QString code = ctx.settings.ForecastVDCode.value(item);
    const QString column = QString::fromLatin1(tables::ForecastVDColumn.at(std::size_t(item)));
    // A value never observed leaves the device as it is.
    if (row.value(column).isEmpty())
        return;
    const float hundredths = CSng(MakeNumber(ctx, row.value(column)));
    QString s = NumberText(hundredths / 100.0f);
    // Taken before the text can turn into "Unlimited", so a visibility of 99900 hundredths still
    // gives the device the value 999. Halves go to the even number: 7250 gives the text 72.5 and
    // the value 72.
    const qint32 n = CLng(RoundHalfEven(Val(s)));
    if (item == VisibilityItem && s == QLatin1String("999"))
        s = QStringLiteral("Unlimited");
    QString image;
    // These two items show the rounded number as text too, so a move from 71.8 to 72.4 leaves the
    // plain text at 72 and writes nothing.
    if (item == 5 || item == 6) {
        s = NumberText(n);
        image = QStringLiteral("weather/") + row.value(QStringLiteral("v_CIcon"));
    }
    const auto text = deviceText(ctx, item, s, image);
    // No text means formatting failed, and the device keeps its old state.
    if (!text || *text == ctx.hs->DeviceString(code))
        return;
    ctx.hs->SetDeviceString(code, *text);
    ctx.hs->SetDeviceValue(code, n);
    ctx.hs->SetDeviceLastChange(code, ctx.now());
}

} // namespace

void UpdateForecastDevices(PluginContext &ctx, const ForecastRow &row)
{
    // Declared outside the try so that the handler can name the item that failed; items before it
    // are already written.
    int item = 0;
    try {
        for (item = 0; item <= 6; ++item)
            if (ctx.settings.ForecastVD.value(item))
                showCurrentItem(ctx, row, item);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("UpdateForecastDevices ") + QString::number(item), e);
    }
}

void UpdateDevice(PluginContext &ctx, int item, const QString &value, const QString &image)
{
    try {
        // Checked before the item indexes the tables; the exception ends in the handler below, so
        // a bad number is logged and changes no device.
        if (item < 0 || item >= int(tables::ForecastVDType.size()))
            throw VbError(VbError::SubscriptOutOfRange);
        if (!ctx.settings.ForecastVD.value(item))
            return;
        const QString code = ctx.settings.ForecastVDCode.value(item);
        const double number = Val(value);
        const auto text = deviceText(ctx, item, NumberText(number), image);
        if (!text || *text == ctx.hs->DeviceString(code))
            return;
        ctx.hs->SetDeviceValue(code, CLng(number));
        ctx.hs->SetDeviceString(code, *text);
        ctx.hs->SetDeviceLastChange(code, ctx.now());
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("UpdateDevice"), e);
    }
}

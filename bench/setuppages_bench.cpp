// The Sensors page with a large map: 300 sensors and 200 device rows. Its
// build (fill, sort, HTML) and its save's check (the post paired with the
// table, every row checked, every entry built) run in one page request
// each. Goal: under 25 ms each.
#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "web/framework/pagefakes.h"
#include "web/setup/sensormapsave.h"
#include "web/setup/sensorrecordset.h"
#include "web/setup/sensorspage.h"

#include <benchmark/benchmark.h>

using namespace websetup;

namespace {

// ctx holds the addresses of host, request and response beside it, so an object must stay where it
// was built: a copy's ctx would still point into the original.
struct LargeMap
{
    FakeHost host{QStringLiteral("/tmp/vorlanta-bench")};
    PluginContext ctx;
    FakeRequest request;
    FakeResponse response;

    LargeMap()
    {
        ctx.hs = &host;
        ctx.core.gHostV2 = true;
        ctx.settings.CompatibilityMode = 2;
        const QString ini = QStringLiteral("Vorlanta.ini");
        // The first 300 codes get a Devices entry. Of the other 200, those with i divisible by 4
        // (300, 304 up to 496) get a Cals entry, 50 in all. Codes run one ahead of i: i = 304 is
        // R305 with Field304 and Sensor304.
        for (int i = 0; i < 500; ++i) {
            const QString code = QStringLiteral("R%1").arg(i + 1);
            host.setIni(ini, QStringLiteral("Database"), code, QStringLiteral("\"Field%1,0,1\"").arg(i));
            host.addDevice(code, QStringLiteral("Sensor%1").arg(i));
            if (i < 300)
                host.setIni(ini, QStringLiteral("Devices"), QStringLiteral("28AA%1").arg(i, 12, 10, QLatin1Char('0')),
                            QStringLiteral("\"%1,97,0.5;2,0,0\"").arg(code));
            else if (i % 4 == 0)
                host.setIni(ini, QStringLiteral("Cals"), code, QStringLiteral("\"0.1;1\""));
        }
        ctx.web.gRequest = &request;
        ctx.web.gResponse = &response;
    }

    // Reads the rows of SensorTable, so the page must have been built on this ctx first, as
    // BM_SensorMapSaveCheck does.
    void postShownForm()
    {
        request.form.clear();
        const SensorRecordset &t = *ctx.setupPages.SensorTable;
        for (const SensorRow &r : t.rows) {
            // The row's key ends each field name and ties the fields of one row together: key 12
            // gives SensorName12, SensorType12 and so on.
            const QString k = QString::number(r.Key);
            request.f(QStringLiteral("SensorName") + k, r.SensorName);
            // The row holds the type as an index, while the form carries its name.
            request.f(QStringLiteral("SensorType") + k, ctx.sensors.SensorTypeName.at(r.SensorType));
            request.f(QStringLiteral("DeviceID") + k, UnescapeDeviceID(r.DeviceID));
            request.f(QStringLiteral("Database") + k, r.Database);
            request.f(QStringLiteral("Calc") + k, r.Calc);
            request.f(QStringLiteral("Avg") + k, r.Avg);
        }
    }
};

void BM_SensorsPageBuild(benchmark::State &state)
{
    LargeMap m;
    // All passes share one map, so a later pass starts with the table the one before left in ctx.
    for (auto _ : state)
        benchmark::DoNotOptimize(Status_ASP(m.ctx));
    state.counters["rows"] = double(m.ctx.setupPages.SensorTable->rows.size());
}
BENCHMARK(BM_SensorsPageBuild)->Unit(benchmark::kMillisecond);

void BM_SensorMapSaveCheck(benchmark::State &state)
{
    LargeMap m;
    // Building the page and filling the form come before the loop, so neither is timed.
    Status_ASP(m.ctx);
    m.postShownForm();
    for (auto _ : state) {
        // A new list for each pass keeps edits from piling up; GatherSensorPost has to come first,
        // as CheckSensorMap is given the same list.
        QList<SensorMapEdit> edits;
        benchmark::DoNotOptimize(GatherSensorPost(m.ctx, edits));
        benchmark::DoNotOptimize(CheckSensorMap(m.ctx, edits));
    }
}
BENCHMARK(BM_SensorMapSaveCheck)->Unit(benchmark::kMillisecond);

} // namespace

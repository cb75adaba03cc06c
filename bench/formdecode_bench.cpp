// Decoding a posted form of 1 MB (application/x-www-form-urlencoded): the
// host's parse of the request and what page code then asks of it (every key
// once, and a few fields by name), and the plug-in's own form reader (the
// path of a link object's post). Goal: under 50 ms per form, work linear in
// its size. Two shapes: many short fields, and a few long ones full of
// escapes.
#include "core/plugincontext.h"
#include "platform/host/webrequest.h"
#include "web/framework/request.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray manyFields()
{
    QByteArray body;
    for (int i = 0; body.size() < 1024 * 1024; ++i)
        body += "field" + QByteArray::number(i) + "=value+" + QByteArray::number(i) + "%C2%B0&";
    return body;
}

QByteArray longEscapedFields()
{
    QByteArray body;
    for (int i = 0; body.size() < 1024 * 1024; ++i)
        body += "text" + QByteArray::number(i) + "=" + QByteArray(20000, 'x').replace("xx", "%41+") + "&";
    return body;
}

void decode(benchmark::State &state, const QByteArray &body)
{
    host::HttpRequestData in;
    in.method = "POST";
    in.url = QUrl(QStringLiteral("/Temperature.asp"));
    in.headers = {{"Host", "127.0.0.1"}, {"Content-Type", "application/x-www-form-urlencoded"}};
    in.body = body;
    qsizetype fields = 0;
    for (auto _ : state) {
        host::HostWebRequest request(host::parseRequest(in));
        const QStringList keys = request.FormKeys();
        fields = keys.size();
        for (const char *name : {"field1", "field500", "text3", "missing", "FIELD7"})
            benchmark::DoNotOptimize(request.Form(QString::fromLatin1(name)));
    }
    state.counters["fields"] = double(fields);
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}

void BM_FormOfManyShortFields(benchmark::State &state)
{
    static const QByteArray body = manyFields();
    decode(state, body);
}
BENCHMARK(BM_FormOfManyShortFields)->Unit(benchmark::kMillisecond);

void BM_FormOfLongEscapedFields(benchmark::State &state)
{
    static const QByteArray body = longEscapedFields();
    decode(state, body);
}
BENCHMARK(BM_FormOfLongEscapedFields)->Unit(benchmark::kMillisecond);

// The plug-in's reader, given the form as one text.
void pluginDecode(benchmark::State &state, const QByteArray &body)
{
    PluginContext ctx;
    const QString text = QString::fromLatin1(body);
    qsizetype fields = 0;
    for (auto _ : state) {
        Request request(ctx);
        request.AddPostData(text);
        request.FlushRequest();
        fields = request.FormCol().size();
        benchmark::DoNotOptimize(request.Form(QStringLiteral("field500")));
    }
    state.counters["fields"] = double(fields);
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}

void BM_PluginFormOfManyShortFields(benchmark::State &state)
{
    static const QByteArray body = manyFields();
    pluginDecode(state, body);
}
BENCHMARK(BM_PluginFormOfManyShortFields)->Unit(benchmark::kMillisecond);

void BM_PluginFormOfLongEscapedFields(benchmark::State &state)
{
    static const QByteArray body = longEscapedFields();
    pluginDecode(state, body);
}
BENCHMARK(BM_PluginFormOfLongEscapedFields)->Unit(benchmark::kMillisecond);

} // namespace

// Decoding a posted form of 1 MB (application/x-www-form-urlencoded): the
// parse of the request and what page code then asks of it (every key once,
// and a few fields by name). Goal: under 50 ms per form, work linear in its
// size. Two shapes: many short fields, and a few long ones full of escapes.
#include "platform/host/webrequest.h"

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

} // namespace

// The HTML parser rewriting a large page with the shipped parse command table: throughput for a
// 5 MB page, and the same for ten times that page, which must take about ten times as long.
#include "capture/parser/HtmlParser.h"
#include "core/ParseCommandTable.h"

#include <benchmark/benchmark.h>

using namespace kestrum;

namespace {

// A news page's mix: text, pictures (some repeated), links with targets, table cells with
// backgrounds, scripts and style sheets.
QByteArray makePage(qsizetype bytes)
{
    QByteArray page("<html><head><title>Bench</title><link rel=\"stylesheet\" href=\"/css/site.css\">"
                    "<script src=\"/js/app.js\"></script></head><body>\n");
    int i = 0;
    while (page.size() < bytes) {
        const QByteArray n = QByteArray::number(i++);
        page += "<div class=\"item\"><h2><a href=\"/news/" + n + ".htm\" target=\"_blank\">Headline " + n + "</a></h2>\n"
                "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
                "labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation.</p>\n"
                "<IMG SRC=\"/pics/" + QByteArray::number(i % 500) + ".jpg\" alt=\"picture\" width=100>"
                "<table><tr><td background=\"/bg/" + QByteArray::number(i % 50) + ".gif\">cell</td></tr></table></div>\n";
    }
    return page + "</body></html>\n";
}

ParseCommandTable shippedTable()
{
    QString error;
    ParseCommandTable t = ParseCommandTable::load(QStringLiteral(KESTRUM_BENCH_TABLE), &error);
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    return t;
}

void BM_ParsePage(benchmark::State &state)
{
    const QByteArray page = makePage(state.range(0) * 1024 * 1024);
    const ParseCommandTable table = shippedTable();
    qsizetype resources = 0;
    for (auto _ : state) {
        THtmlParser parser(QStringLiteral("http://www.example.com/index.htm"), table, QStringLiteral("temp.tmp"), page);
        parser.setTargetRewriting(true);
        parser.parse();
        resources = parser.resourceCount();
        benchmark::DoNotOptimize(parser.resultHtml().size());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * page.size());
    state.counters["resources"] = double(resources);
}
BENCHMARK(BM_ParsePage)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

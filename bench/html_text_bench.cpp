// How the cost of reading a description's HTML grows with its size: it must stay linear (the
// same bytes per second at every size) for dense markup, deep nesting and markup that is never
// closed alike. Copying the bytes once is the floor.
#include "feed/html_text.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace {

enum class Shape {
    Dense,    ///< every kind of markup the reader acts on, as descriptions hold it
    Nested,   ///< elements opened and never closed, ever deeper
    Unclosed, ///< elements whose end tag never comes and '>' only inside quotes
    Marks,    ///< plain text with accents and long runs of combining marks
};

std::string makeText(std::size_t size, Shape shape) {
    std::string piece;
    switch (shape) {
    case Shape::Dense:
        piece = "<p class=\"body\">Lorem <b>ipsum</b> dolor &amp; sit&nbsp;amet, <a "
                "href=\"http://www.wendryworks.example/?a=1&amp;b=2\" title='x > y'>consectetur"
                "</a> caf&eacute; &#233;&#x2014;<br/>\n<!-- note --><img src=\"x.png\" alt=\"\">"
                "<span>adipiscing</span> elit &lt; 3.</p>\n<ul><li>one</li><li>two</li></ul>"
                "<table><tr><td>a</td><td>b</td></tr></table><script>var s = '<p>';</script>"
                "<style>p { margin: 0 }</style>\n";
        break;
    case Shape::Nested:
        piece = "<div><ul><li><b><i>x ";
        break;
    case Shape::Unclosed:
        // Each '<' here sends a reader that does not keep its search results to the end.
        piece = "<script>a <title>b <a x=\">\" ";
        break;
    case Shape::Marks:
        piece = "Caf\u00e9 na\u00efve Zalgo z\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301"
                "\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301"
                "\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301 ";
        break;
    }
    std::string text;
    text.reserve(size + piece.size());
    while (text.size() + piece.size() <= size)
        text += piece;
    return text;
}

const std::string& textOf(std::size_t size, Shape shape) {
    static std::map<std::pair<std::size_t, Shape>, std::string> texts;
    auto& text = texts[{size, shape}];
    if (text.empty())
        text = makeText(size, shape);
    return text;
}

const std::string& textFor(const benchmark::State& bench, Shape shape) {
    return textOf(static_cast<std::size_t>(bench.range(0)), shape);
}

void setBytes(benchmark::State& bench, const std::string& text) {
    bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_HtmlToText(benchmark::State& bench) {
    const std::string& html = textFor(bench, Shape::Dense);
    for (auto _ : bench)
        benchmark::DoNotOptimize(feed::htmlToText(html));
    setBytes(bench, html);
}

void BM_HtmlToTextNested(benchmark::State& bench) {
    const std::string& html = textFor(bench, Shape::Nested);
    for (auto _ : bench)
        benchmark::DoNotOptimize(feed::htmlToText(html));
    setBytes(bench, html);
}

void BM_HtmlToTextUnclosed(benchmark::State& bench) {
    const std::string& html = textFor(bench, Shape::Unclosed);
    for (auto _ : bench)
        benchmark::DoNotOptimize(feed::htmlToText(html));
    setBytes(bench, html);
}

void BM_LimitCombiningMarks(benchmark::State& bench) {
    const std::string& text = textFor(bench, Shape::Marks);
    for (auto _ : bench)
        benchmark::DoNotOptimize(feed::limitCombiningMarks(text));
    setBytes(bench, text);
}

// The floor: one copy of the dense description into a new string.
void BM_CopyPass(benchmark::State& bench) {
    const std::string& html = textFor(bench, Shape::Dense);
    for (auto _ : bench)
        benchmark::DoNotOptimize(std::string(html));
    setBytes(bench, html);
}

void sizes(benchmark::internal::Benchmark* bench) {
    for (const std::int64_t size : {10LL << 10, 1LL << 20, 64LL << 20})
        bench->Arg(size);
    bench->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_HtmlToText)->Apply(sizes);
BENCHMARK(BM_HtmlToTextNested)->Apply(sizes);
BENCHMARK(BM_HtmlToTextUnclosed)->Apply(sizes);
BENCHMARK(BM_LimitCombiningMarks)->Apply(sizes);
BENCHMARK(BM_CopyPass)->Apply(sizes);

} // namespace

BENCHMARK_MAIN();

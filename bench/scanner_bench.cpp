// How the presentation step's cost grows with the feed: the scan must stay
// linear and near one plain search pass over the same bytes.
#include "feed/presentation.h"
#include "feed/tag_scanner.h"
#include "platform/errors.h"

#include "platform/linux/linux_services.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace {

enum class Shape {
    Whole,        ///< five whole items after an image block
    FifthMissing, ///< the fifth item has none of the scanned tags: its searches run to the end
    NoImage,      ///< no image block: its searches run to the end, as in many feeds
    Atom,         ///< an Atom feed (makeAtomFeed)
};

/// Five items whose descriptions fill the feed, so that the five slots walk all of it.
std::string makeFeed(std::size_t size, Shape shape) {
    const std::string paragraph =
        "<p>Lorem ipsum dolor sit <b>amet</b>, consectetur &amp; adipiscing elit.</p>\n";
    std::string body;
    while (body.size() + paragraph.size() <= size / 5)
        body += paragraph;

    std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                       "<title>Bench</title>";
    if (shape != Shape::NoImage)
        feed += "<image><title>Logo</title></image>\n";
    feed.reserve(size + 4096);
    for (int item = 1; item <= 5; ++item) {
        if (item == 5 && shape == Shape::FifthMissing) {
            feed += "<item><guid>5</guid><content><![CDATA[" + body + "]]></content></item>\n";
            continue;
        }
        feed += "<item><title>Item " + std::to_string(item) +
                "</title><link>http://www.wendryworks.example/?p=" + std::to_string(item) +
                "&amp;x=1</link><description><![CDATA[" + body + "]]></description></item>\n";
    }
    feed += "</channel></rss>\n";
    return feed;
}

/// The same five items as Atom entries whose XHTML content fills the feed: the reading
/// passes over every one of its tags.
std::string makeAtomFeed(std::size_t size) {
    const std::string paragraph =
        "<p>Lorem ipsum dolor sit <b>amet</b>, consectetur &amp; adipiscing elit.</p>\n";
    std::string body;
    while (body.size() + paragraph.size() <= size / 5)
        body += paragraph;
    std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<feed xmlns=\"http://www.w3.org/2005/Atom\" "
                       "xml:base=\"http://www.wendryworks.example/\"><title>Bench</title>\n";
    feed.reserve(size + 4096);
    for (int entry = 1; entry <= 5; ++entry) {
        feed += "<entry><title>Entry " + std::to_string(entry) +
                "</title><link href=\"?p=" + std::to_string(entry) +
                "&amp;x=1\"/><content type=\"xhtml\"><div "
                "xmlns=\"http://www.w3.org/1999/xhtml\">" +
                body + "</div></content></entry>\n";
    }
    feed += "</feed>\n";
    return feed;
}

const std::string& feedOf(std::size_t size, Shape shape) {
    static std::map<std::pair<std::size_t, Shape>, std::string> feeds;
    auto& feed = feeds[{size, shape}];
    if (feed.empty())
        feed = shape == Shape::Atom ? makeAtomFeed(size) : makeFeed(size, shape);
    return feed;
}

// The presentation step's searches: FindTag, whose values are views of the text.
void searchQuietly(feed::ScanState& state, std::string_view open, std::string_view close) {
    try {
        benchmark::DoNotOptimize(feed::FindTag(state, open, close));
    } catch (const platform::Error&) {
    }
}

void present(benchmark::State& bench, Shape shape) {
    static const auto decoder = platform::makeQtTextDecoder();
    feed::ScanState state{feedOf(static_cast<std::size_t>(bench.range(0)), shape), 0, {}};
    for (auto _ : bench) {
        feed::Presentation shown = feed::present(state, 5, *decoder);
        benchmark::DoNotOptimize(shown);
    }
    bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(state.feed_text.size()));
}

void BM_Present(benchmark::State& bench) {
    present(bench, Shape::Whole);
}
void BM_PresentFifthItemMissing(benchmark::State& bench) {
    present(bench, Shape::FifthMissing);
}
void BM_PresentWithoutImage(benchmark::State& bench) {
    present(bench, Shape::NoImage);
}
void BM_PresentAtom(benchmark::State& bench) {
    present(bench, Shape::Atom);
}

// The searches of the presentation step alone, without the display texts.
void BM_ScanOnly(benchmark::State& bench) {
    feed::ScanState state{
        feedOf(static_cast<std::size_t>(bench.range(0)), Shape::FifthMissing), 0, {}};
    for (auto _ : bench) {
        state.search_pos = 0;
        searchQuietly(state, "<title>", "</title>");
        searchQuietly(state, "<image>", "</image>");
        state.search_pos += 1;
        for (int slot = 0; slot < 5; ++slot) {
            searchQuietly(state, "<title>", "</title>");
            searchQuietly(state, "<link>", "</link>");
            searchQuietly(state, "<description>", "</description>");
        }
    }
    bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(state.feed_text.size()));
}

// The practical limits: one pass of a tag search, and of a byte search, that find nothing.
void BM_FindPass(benchmark::State& bench) {
    const std::string_view text = feedOf(static_cast<std::size_t>(bench.range(0)), Shape::Whole);
    for (auto _ : bench)
        benchmark::DoNotOptimize(text.find("</absent>"));
    bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_MemchrPass(benchmark::State& bench) {
    const std::string_view text = feedOf(static_cast<std::size_t>(bench.range(0)), Shape::Whole);
    for (auto _ : bench)
        benchmark::DoNotOptimize(std::memchr(text.data(), '\x01', text.size()));
    bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(text.size()));
}

void feedSizes(benchmark::internal::Benchmark* bench) {
    for (const std::int64_t size :
         {10LL << 10, 100LL << 10, 1LL << 20, 8LL << 20, 30LL << 20, 64LL << 20})
        bench->Arg(size);
    bench->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Present)->Apply(feedSizes);
BENCHMARK(BM_PresentFifthItemMissing)->Apply(feedSizes);
BENCHMARK(BM_PresentWithoutImage)->Apply(feedSizes);
BENCHMARK(BM_PresentAtom)->Apply(feedSizes);
BENCHMARK(BM_ScanOnly)->Apply(feedSizes);
BENCHMARK(BM_FindPass)->Apply(feedSizes);
BENCHMARK(BM_MemchrPass)->Apply(feedSizes);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The descriptions are rendered through Qt's HTML reader, which needs a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A 200 KB news page (headings, paragraphs with links and emphasis, lists,
// a table, a form) read, laid out at a phone's width and its first screen
// drawn at scale 2, as the web view does when a page arrives; the same with
// the rest of the page laid out after, as the view's next turn does; and
// the page laid out again at another width (a turned phone). The goal for
// the first is 50 ms on one core. The same news page at 1 MB: read alone,
// read with its first screen drawn, and with the rest laid out after (what
// the app's first screenshot of it costs). A page whose own style sheet has
// many rules (class, descendant and sibling selectors) laid out whole.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ui/Canvas.h"
#include "platform/ui/WebDocument.h"
#include "platform/ui/WebLayout.h"

namespace {

using namespace ui;

constexpr double kWidth = 375, kHeight = 667;

class NoResources : public WebLayoutResources {
public:
    std::shared_ptr<const Image> layoutImage(const std::string&) override { return nullptr; }
    std::string layoutStyleSheet(const std::string&) override { return {}; }
};

std::string newsPage(std::size_t bytes = 200u << 10) {
    std::string page = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>News</title><style>
body { font-size: 15px; line-height: 1.5; color: #333; } h2 { color: #222; } .meta { color: #999; font-size: 12px; }
table { border-collapse: collapse; } td { border: 1px solid #ccc; padding: 4px; }
</style></head><body><h1>Today's stories</h1>)";
    for (int i = 0; page.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        page += "<h2>Story " + n + ": practice makes perfect</h2><p class=\"meta\">Reporter " + n + " \u00b7 2 hours ago</p>";
        page += "<p>Learners who read aloud for ten minutes a day <a href=\"/s" + n +
                "\">improve their pronunciation</a> faster than those who only listen, and <b>say so</b> "
                "themselves. \u6bcf\u5929\u8ddf\u8bfb\u5341\u5206\u949f\uff0c\u8fdb\u6b65\u66f4\u5feb\u3002</p>";
        if (i % 5 == 0) page += "<ul><li>Listen first</li><li>Read aloud three times</li><li>Record and compare</li></ul>";
        if (i % 10 == 0) page += "<table><tr><td>Day</td><td>Minutes</td></tr><tr><td>Monday</td><td>10</td></tr></table>";
    }
    page += R"(<form action="/subscribe"><input name="mail" placeholder="Your e-mail"><button>Subscribe</button></form></body></html>)";
    return page;
}

void readLayOutAndDraw(benchmark::State& state, bool thenTheRest, std::size_t bytes = 200u << 10) {
    const std::string page = newsPage(bytes);
    NoResources resources;
    for (auto _ : state) {
        auto document = WebDocument::parse(page);
        WebPageLayout layout(resources);
        layout.layoutDownTo(*document, Size{kWidth, kHeight}, kHeight);
        {
            // As the view draws: into a new picture of the screen.
            Image screen(int(kWidth * 2), int(kHeight * 2), 2);
            Canvas canvas(screen, true);
            canvas.fillRect(Rect(0, 0, kWidth, kHeight), Color::white());
            layout.draw(canvas, Rect(0, 0, kWidth, kHeight));
        }
        if (thenTheRest) layout.layout(*document, Size{kWidth, kHeight});
        benchmark::DoNotOptimize(layout.contentSize());
    }
    state.counters["page_kb"] = double(page.size()) / 1024;
    state.counters["markup_kb"] = double(WebPageLayout::layoutMarkup(*WebDocument::parse(page)).size()) / 1024;
}

void BM_WebPageReadLayOutAndDrawFirstScreen(benchmark::State& state) { readLayOutAndDraw(state, false); }
BENCHMARK(BM_WebPageReadLayOutAndDrawFirstScreen)->Unit(benchmark::kMillisecond);

void BM_WebPageFirstScreenThenTheRest(benchmark::State& state) { readLayOutAndDraw(state, true); }
BENCHMARK(BM_WebPageFirstScreenThenTheRest)->Unit(benchmark::kMillisecond);

void BM_WebPageLayOutAgainAtAnotherWidth(benchmark::State& state) {
    const std::string page = newsPage();
    NoResources resources;
    auto document = WebDocument::parse(page);
    WebPageLayout layout(resources);
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        layout.layout(*document, wide ? Size{kHeight, kWidth} : Size{kWidth, kHeight});
        benchmark::DoNotOptimize(layout.contentSize());
    }
}
BENCHMARK(BM_WebPageLayOutAgainAtAnotherWidth)->Unit(benchmark::kMillisecond);

void BM_WebPageReadOneMegabyte(benchmark::State& state) {
    const std::string page = newsPage(1u << 20);
    for (auto _ : state) benchmark::DoNotOptimize(WebDocument::parse(page)->nodeCount());
    state.counters["page_kb"] = double(page.size()) / 1024;
    state.counters["nodes"] = double(WebDocument::parse(page)->nodeCount());
}
BENCHMARK(BM_WebPageReadOneMegabyte)->Unit(benchmark::kMillisecond);

void BM_WebPageOneMegabyteFirstScreen(benchmark::State& state) { readLayOutAndDraw(state, false, 1u << 20); }
BENCHMARK(BM_WebPageOneMegabyteFirstScreen)->Unit(benchmark::kMillisecond);

void BM_WebPageOneMegabyteFirstScreenThenTheRest(benchmark::State& state) { readLayOutAndDraw(state, true, 1u << 20); }
BENCHMARK(BM_WebPageOneMegabyteFirstScreenThenTheRest)->Unit(benchmark::kMillisecond);

// Rules of the kinds style sheets of real sites hold, over a page of
// sections of cards.
void BM_WebPageStyledByManyRules(benchmark::State& state) {
    const int rules = int(state.range(0)), cards = int(state.range(1));
    std::string page = "<style>";
    for (int i = 0; i < rules; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
            case 0: page += ".c" + n + " { color: #333; }\n"; break;
            case 1: page += ".card .t" + n + " { font-weight: bold; }\n"; break;
            case 2: page += "section > p.p" + n + " { margin: 2px; }\n"; break;
            default: page += ".card + .card .x" + n + " { padding: 1px; }\n"; break;
        }
    }
    page += "</style>";
    for (int i = 0; i < cards; ++i) {
        const std::string n = std::to_string(i % rules);
        if (i % 20 == 0) page += i ? "</section><section>" : "<section>";
        page += "<div class=\"card c" + n + "\"><p class=\"t" + n + " p" + n + "\">Card " + std::to_string(i) +
                " <span class=\"x" + n + "\">more</span></p></div>";
    }
    page += "</section>";
    NoResources resources;
    auto document = WebDocument::parse(page);
    for (auto _ : state) {
        WebPageLayout layout(resources);
        layout.layout(*document, Size{kWidth, kHeight});
        benchmark::DoNotOptimize(layout.contentSize());
    }
    state.counters["elements"] = double(cards * 3);
}
BENCHMARK(BM_WebPageStyledByManyRules)->Args({200, 1000})->Args({1000, 4000})->Unit(benchmark::kMillisecond);

}  // namespace


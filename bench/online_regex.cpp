// The regular-expression matcher on page-sized and large subjects.
//   regex_meta_charset_us     the charset search over the first 1024 bytes of a page
//   regex_global_250k_ms      a global caseless search for one letter over 250 KB of
//                             UTF-8 text (50,000 matches)
//   regex_global_500k_ms      the same over 500 KB (100,000 matches)
//   regex_500k_over_250k      their ratio: about 2 while the search stays linear
#include "online/RegexMatcher.h"
#include "support/MedianReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

std::string text(int repeats) {
    std::string s;
    for (int i = 0; i < repeats; ++i) s += "ab中";
    return s;
}

void MetaCharset(benchmark::State& st) {
    std::string page = "<html><head><title>下载</title>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";
    while (page.size() < 1024) page += "<p>Mugsmith4.0 发布说明</p>\n";
    page.resize(1024);
    RegexMatcher m;
    for (auto _ : st) {
        m.Search("<meta.+?charset=[^\\w]?([-\\w]+)", page);
        benchmark::DoNotOptimize(m.SubMatchText(1, 1));
    }
}

void Global(benchmark::State& st, int repeats) {
    const std::string subject = text(repeats);
    RegexMatcher m;
    for (auto _ : st) {
        m.Search("a", subject);
        if (m.MatchCount() != repeats) st.SkipWithError("wrong match count");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("meta", MetaCharset)->Repetitions(5)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("global_250k", Global, 50000)->Repetitions(5)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("global_500k", Global, 100000)->Repetitions(5)->Unit(benchmark::kNanosecond);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double a = reporter.ms["global_250k"], b = reporter.ms["global_500k"];
    std::printf("regex_meta_charset_us: %.2f\n", reporter.ms["meta"] * 1e3);
    std::printf("regex_global_250k_ms: %.2f\n", a);
    std::printf("regex_global_500k_ms: %.2f\n", b);
    if (a > 0) std::printf("regex_500k_over_250k: %.2f\n", b / a);
    return 0;
}

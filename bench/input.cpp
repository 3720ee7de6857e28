/*
** input.cpp: what reading an input file through the high-level parser
** costs, against a bare strtod scan of the same numbers.
**
** The input is 100 000 statements of ten numeric arguments each, one
** million numbers, held in memory:
**
**     node: 17, 1.25e-3, -4.5, 0.0, 2.5e+1, 3, 7.75, 1, 2, 3;
**
** The parser side reads it as a program would: GetDescription for every
** head, then GetReal for every argument while IsArg(), each argument an
** expression evaluated by the MathParser.  The bare side walks the same
** text with strtod and nothing else: skip the head up to ":", then one
** strtod per number and a test of the separator after it.  Every benchmark
** iteration times one read of each, in alternating order, so that the
** noise of a shared machine hits both alike; the run ends with a table of
** the medians and of parser time / bare time.
*/
#include "input.h"
#include "parser.h"
#include "table.h"

#include "bench_run.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char statement[] = "node: 17, 1.25e-3, -4.5, 0.0, 2.5e+1, 3, 7.75, 1, 2, 3;\n";
const int statements = 100000;
const int per_statement = 10;

const std::string &input_text()
{
    static const std::string text = [] {
        std::string t;
        t.reserve(sizeof statement * statements);
        for (int i = 0; i < statements; i++)
            t += statement;
        return t;
    }();
    return text;
}

/* The one evaluator of the process over a standard table. */
MathParser &evaluator()
{
    static Table table(true);
    static MathParser mp(table);
    return mp;
}

const char *const keywords[] = {"node", nullptr};

/* Every number of the text through the parser's getters; their sum. */
double parser_read(const std::string &text, long &count)
{
    std::istringstream strm(text);
    InputStream in(strm);
    HighParser hp(evaluator(), in);
    KeyTable kt(hp, keywords);
    double sum = 0;
    count = 0;
    try {
        while (true) {
            if (hp.GetDescription() != 0)
                throw std::runtime_error("unexpected head");
            while (hp.IsArg()) {
                sum += hp.GetReal(0.0);
                count++;
            }
        }
    } catch (EndOfFile &) {
    }
    return sum;
}

/* Every number of the text with strtod alone; their sum. */
double bare_read(const std::string &text, long &count)
{
    const char *p = text.c_str();
    double sum = 0;
    count = 0;
    while (true) {
        while (*p != '\0' && *p != ':')
            p++;
        if (*p == '\0')
            break;
        p++;
        while (true) {
            char *end;
            sum += std::strtod(p, &end);
            count++;
            p = end;
            while (*p == ' ')
                p++;
            if (*p++ != ',')
                break;
        }
    }
    return sum;
}

using clock_type = std::chrono::steady_clock;

void BM_ParserAgainstStrtod(benchmark::State &state)
{
    const std::string &text = input_text();
    clock_type::duration parser_t{}, bare_t{};
    long n_parser = 0, n_bare = 0;
    double sum_parser = 0, sum_bare = 0;
    long i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; k++) {
            bool parser_now = ((i + k) & 1) == 0;
            auto t0 = clock_type::now();
            if (parser_now)
                sum_parser = parser_read(text, n_parser);
            else
                sum_bare = bare_read(text, n_bare);
            auto t1 = clock_type::now();
            (parser_now ? parser_t : bare_t) += t1 - t0;
        }
        i++;
        benchmark::DoNotOptimize(sum_parser);
        benchmark::DoNotOptimize(sum_bare);
    }
    if (n_parser != long(statements) * per_statement || n_bare != n_parser || sum_parser != sum_bare) {
        state.SkipWithError("the two readers disagree");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    const double parser_ms = std::chrono::duration<double, std::milli>(parser_t).count() / n;
    const double bare_ms = std::chrono::duration<double, std::milli>(bare_t).count() / n;
    state.counters["parser_ms"] = parser_ms;
    state.counters["bare_ms"] = bare_ms;
    state.counters["ratio"] = parser_ms / bare_ms;
    state.counters["ns_per_number"] = parser_ms * 1e6 / double(n_parser);
}
BENCHMARK(BM_ParserAgainstStrtod)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Repetitions(7);

/* The console report, then one line with the medians. */
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred) {
                parser_ms = r.counters.at("parser_ms");
                bare_ms = r.counters.at("bare_ms");
                ratio = r.counters.at("ratio");
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\none million numbers, medians of the repetitions:\n");
        std::printf("%14s %14s %8s\n", "parser (ms)", "strtod (ms)", "ratio");
        std::printf("%14.2f %14.2f %8.3f\n", parser_ms, bare_ms, ratio);
    }

private:
    double parser_ms = 0; /* parser time per read */
    double bare_ms = 0;   /* strtod time per read */
    double ratio = 0;     /* parser / strtod, per repetition */
};

} // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter;
    return korvo_bench::run_reported(argc, argv, reporter);
}

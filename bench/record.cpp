/*
** record.cpp: what korvosim's record costs, against printf("%.17g") of the
** same numbers.
**
** One message of a nodal coupling: a step line, then for every node its
** force and moment (six doubles of full precision, as a flow code's loads
** are), written with korvosim::Record into a stream on /dev/null and
** flushed, against one fprintf per line with "%.17g" per number into the
** same kind of stream, flushed likewise.  Every benchmark iteration writes
** one message each way, in alternating order (bench_pair.h), so that a
** shared machine's noise hits both alike; the table at the end gives the
** medians of record time / printf time per node count.  Target: at most 0.5.
*/
#include "bench_pair.h"
#include "korvosim_record.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

/* Loads of n nodes: six doubles each, none of them short in decimal. */
std::vector<double> loads(size_t n)
{
    std::vector<double> v(6 * n);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = std::sin(0.37 * static_cast<double>(i) + 0.1) * std::pow(10.0, static_cast<double>(i % 7) - 3.0);
    return v;
}

void BM_Record(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<double> v = loads(n);
    std::FILE *a = std::fopen("/dev/null", "w");
    std::FILE *b = std::fopen("/dev/null", "w");
    if (!a || !b) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    korvosim::Record rec(a);
    unsigned step = 0;
    auto recorded = [&] {
        rec.begin(step, 0, "REGULAR_DATA");
        for (size_t i = 0; i < n; ++i) {
            rec.values("node_f", static_cast<unsigned>(i), &v[6 * i], 3);
            rec.values("node_m", static_cast<unsigned>(i), &v[6 * i + 3], 3);
        }
        rec.flush();
        return true;
    };
    auto printed = [&] {
        std::fprintf(b, "step %u iter %u cmd %s\n", step, 0u, "REGULAR_DATA");
        for (size_t i = 0; i < n; ++i) {
            const double *f = &v[6 * i];
            std::fprintf(b, "node_f %zu %.17g %.17g %.17g\n", i, f[0], f[1], f[2]);
            std::fprintf(b, "node_m %zu %.17g %.17g %.17g\n", i, f[3], f[4], f[5]);
        }
        std::fflush(b);
        ++step;
        return true;
    };
    korvo_bench::time_pair(state, recorded, printed);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(6 * n));
    std::fclose(a);
    std::fclose(b);
}

BENCHMARK(BM_Record)->Arg(1)->Arg(100)->Arg(2000)->Arg(100000)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return korvo_bench::run_with_ratios(argc, argv, "record", "printf");
}

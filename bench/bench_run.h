/*
** bench_run.h: the main of every benchmark program.  Google Benchmark reads
** its own flags, an unknown one ends the program, and the runs go to the
** program's reporter, which ends the report with its table of medians.
*/
#ifndef KORVO_BENCH_RUN_H
#define KORVO_BENCH_RUN_H

#include <benchmark/benchmark.h>

namespace korvo_bench {

/* Runs every registered benchmark into reporter; main's result. */
inline int run_reported(int argc, char **argv, benchmark::BenchmarkReporter &reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace korvo_bench

#endif

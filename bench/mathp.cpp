/*
** mathp.cpp: what a one-shot evaluation of an expression costs: the text
** read from a fresh InputStream over a string, parsed and evaluated by the
** evaluator at once, against muparser's SetExpr and Eval of the same text
** in the same run.
**
** One-shot is how the input parser uses the evaluator: every argument of an
** input statement is read and evaluated once, so the cost that matters is
** parse plus evaluation, not the evaluation of a compiled expression again
** and again (where a bytecode engine such as muparser wins by design).
** Our side reads each text through a fresh InputStream; the standard string
** stream beneath it is either reused, as a program reading many texts
** would, or made anew for every text (which alone costs about a quarter of
** a microsecond with libstdc++): both are reported.
** Both sides see the same variables a and b and the constant pi; every
** expression is checked to give the same value on both before anything is
** timed.  Each benchmark iteration runs a batch of our evaluations and a
** batch of muparser's, in alternating order, so that the noise of a shared
** machine hits both alike; the run ends with a table of our time /
** muparser's time per expression (medians of the repetitions).
*/
#include "input.h"
#include "mathp.h"
#include "table.h"

#include "bench_run.h"

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

/* The mixed set: a sum, calls, nesting, power and division, a chain. */
const char *const expressions[] = {
    "a+1.1", "sin(2.2*a)+cos(pi/b)", "sqrt(1-sin(2.2*a)+cos(pi/b)/3.3)", "(a^2/sin(2*pi/b))-a/2", "exp(log(7*a))",
};
const int n_expressions = sizeof expressions / sizeof expressions[0];

double a_value = 1.5; /* the variables, as muparser reads them */
double b_value = 3.0;

/* Our side: the process's one parser over a standard table. */
MathParser &parser()
{
    static Table table(true);
    static MathParser mp(table);
    static bool vars = false;
    if (!vars) {
        mp.InsertSym("a", Real(a_value));
        mp.InsertSym("b", Real(b_value));
        vars = true;
    }
    return mp;
}

/* A fresh InputStream over the text, in a string stream that is reused (as
** a reader of many texts would) or, with fresh_stream, made anew. */
double ours(const char *text, bool fresh_stream = false)
{
    static std::istringstream reused;
    if (fresh_stream) {
        std::istringstream s(text);
        InputStream in(s);
        return parser().GetLastStmt(in, 0.0, MathParser::TokArgumentSep);
    }
    reused.clear();
    reused.str(text);
    InputStream in(reused);
    return parser().GetLastStmt(in, 0.0, MathParser::TokArgumentSep);
}

/* muparser's side: one parser with the same variables and pi. */
mu::Parser &mu_parser()
{
    static mu::Parser p;
    static bool set = false;
    if (!set) {
        p.DefineVar("a", &a_value);
        p.DefineVar("b", &b_value);
        p.DefineConst("pi", 3.141592653589793);
        set = true;
    }
    return p;
}

double theirs(const char *text)
{
    mu::Parser &p = mu_parser();
    p.SetExpr(text);
    return p.Eval();
}

/* Whether both give the same value for every expression (printed). */
bool same_values()
{
    bool ok = true;
    for (const char *e : expressions) {
        double x = ours(e), y = theirs(e);
        bool same = std::fabs(x - y) <= 1e-12 * std::fmax(1.0, std::fabs(y));
        std::printf("%-36s ours %.17g  muparser %.17g%s\n", e, x, y, same ? "" : "  DIFFERENT");
        ok = ok && same;
    }
    return ok;
}

typedef std::chrono::steady_clock clock_type;

/* One expression (state.range(0)), or all of them in turn (-1); with
** state.range(1) set, every text of ours gets a new string stream too. */
void BM_OneShot(benchmark::State &state)
{
    const int which = int(state.range(0));
    const bool fresh_stream = state.range(1) != 0;
    const int batch = 16;
    clock_type::duration ours_t{}, theirs_t{};
    double sink = 0.0;
    long evaluations = 0;
    int i = 0;
    for (auto _ : state) {
        const char *e = expressions[which < 0 ? i % n_expressions : which];
        for (int side = 0; side < 2; ++side) {
            bool mine = (side == 0) == (i % 2 == 0);
            clock_type::time_point t0 = clock_type::now();
            for (int k = 0; k < batch; ++k)
                sink += mine ? ours(e, fresh_stream) : theirs(e);
            (mine ? ours_t : theirs_t) += clock_type::now() - t0;
        }
        evaluations += batch;
        ++i;
    }
    benchmark::DoNotOptimize(sink);
    const double n = double(evaluations);
    const double ours_ns = std::chrono::duration<double, std::nano>(ours_t).count() / n;
    const double theirs_ns = std::chrono::duration<double, std::nano>(theirs_t).count() / n;
    state.counters["ours_ns"] = ours_ns;
    state.counters["muparser_ns"] = theirs_ns;
    state.counters["ratio"] = ours_ns / theirs_ns;
}
BENCHMARK(BM_OneShot)
    ->ArgsProduct({benchmark::CreateDenseRange(-1, n_expressions - 1, 1), {0, 1}})
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(5);

/* The console report, plus the medians kept for the ratio table. */
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median" || r.error_occurred)
                continue;
            std::string name = r.benchmark_name();
            size_t slash = name.find('/');
            size_t slash2 = slash == std::string::npos ? slash : name.find('/', slash + 1);
            if (slash2 == std::string::npos)
                continue;
            int which = std::atoi(name.c_str() + slash + 1);
            int fresh = std::atoi(name.c_str() + slash2 + 1);
            Row &row = rows[std::make_pair(fresh, which)];
            row.ours_ns = r.counters.at("ours_ns");
            row.theirs_ns = r.counters.at("muparser_ns");
            row.ratio = r.counters.at("ratio");
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\none-shot parse and evaluation, medians of the repetitions:\n");
        std::printf("%-36s %-14s %10s %14s %8s\n", "expression", "string stream", "ours (ns)", "muparser (ns)",
                    "ratio");
        for (const auto &r : rows)
            std::printf("%-36s %-14s %10.0f %14.0f %8.3f\n",
                        r.first.second < 0 ? "(all, in turn)" : expressions[r.first.second],
                        r.first.first ? "new per text" : "reused", r.second.ours_ns, r.second.theirs_ns,
                        r.second.ratio);
    }

private:
    struct Row {
        double ours_ns = 0;   /* our time per evaluation */
        double theirs_ns = 0; /* muparser's time per evaluation */
        double ratio = 0;     /* ours / muparser's, per repetition */
    };
    std::map<std::pair<int, int>, Row> rows; /* by (new stream, expression); expression -1 is the mix */
};

} // namespace

int main(int argc, char **argv)
{
    if (!same_values()) {
        std::fprintf(stderr, "bench_mathp: the two evaluators disagree; nothing timed\n");
        return 1;
    }
    RatioReporter reporter;
    return korvo_bench::run_reported(argc, argv, reporter);
}

/*---------------------------------------------------------------------------*\
Application
    bench_node_ties

Description
    The tie set-up of a flexible surface (korvoNodeTies: the octree over the
    nodes and the ties of every point) at 10^3, 10^4 and 10^5 nodes and
    2·10^4 and 2·10^5 points, against comparing every node with every point
    (at the sizes where that ends in seconds).  Two layouts: nodes scattered
    on the surface (a shell's nodes, the surface a cylinder of radius 0.5
    and length 4, the points scattered on it too), and nodes evenly on the
    cylinder's axis (a beam's, as in the flap tutorial), where a point's
    four nearest nodes lie a radius away, many node spacings.  The counter
    s/(P log2 N) stays flat as the set-up grows as (P + F) log N.

\*---------------------------------------------------------------------------*/

#include "korvoNodeTies.H"
#include "mathematicalConstants.H"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace Foam;

namespace
{

// n points scattered on the cylinder r = 0.5 about the x axis, 0 <= x <= 4.
List<point> onShell(label n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<scalar> u(0, 1);
    List<point> p(n);
    for (point& q : p)
    {
        const scalar a = 2*constant::mathematical::pi*u(rng);
        q = point(4*u(rng), 0.5*std::cos(a), 0.5*std::sin(a));
    }
    return p;
}


List<point> onAxis(label n)
{
    List<point> p(n);
    forAll(p, i)
    {
        p[i] = point(4.0*i/(n > 1 ? n - 1 : 1), 0, 0);
    }
    return p;
}


void setUp(benchmark::State& state, const List<point>& nodes, const List<point>& points)
{
    for (auto _ : state)
    {
        const korvoNodeTies search(nodes);
        List<korvoNodeTies::tie> t(search.ties(points));
        benchmark::DoNotOptimize(t.cdata());
    }
    const scalar n = nodes.size(), p = points.size();
    // Seconds per point and binary digit of N: flat for (P + F) log N.
    state.counters["s/(P log2 N)"] = benchmark::Counter
    (
        p*std::log2(n),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert
    );
}


// The octree and the layout's check alone, for the same nodes.
void layout(benchmark::State& state)
{
    const List<point> nodes(onShell(state.range(0), 1));
    for (auto _ : state)
    {
        const korvoNodeTies search(nodes);
        benchmark::DoNotOptimize(&search);
    }
}


void shell(benchmark::State& state)
{
    setUp(state, onShell(state.range(0), 1), onShell(state.range(1), 2));
}


void beam(benchmark::State& state)
{
    setUp(state, onAxis(state.range(0)), onShell(state.range(1), 2));
}


// The reference: every node against every point, as the search's order.
void bruteForce(benchmark::State& state)
{
    const List<point> nodes(onShell(state.range(0), 1));
    const List<point> points(onShell(state.range(1), 2));
    const label n = nodes.size();
    std::vector<label> order(n);
    std::vector<scalar> dist(n);
    for (auto _ : state)
    {
        List<korvoNodeTies::tie> t(points.size());
        forAll(points, i)
        {
            for (label k = 0; k < n; ++k)
            {
                order[k] = k;
                dist[k] = mag(points[i] - nodes[k]);
            }
            const label m = std::min<label>(n, 4);
            std::partial_sort(order.begin(), order.begin() + m, order.end(),
                [&](label a, label b) { return dist[a] < dist[b] || (dist[a] == dist[b] && a < b); });
            label o[4];
            scalar d[4];
            for (label j = 0; j < m; ++j) { o[j] = order[j]; d[j] = dist[order[j]]; }
            t[i] = korvoNodeTies::weigh(n, o, d);
        }
        benchmark::DoNotOptimize(t.cdata());
    }
}

} // End anonymous namespace


BENCHMARK(layout)->Arg(1000)->Arg(10000)->Arg(100000)
    ->ArgName("nodes")->Unit(benchmark::kMillisecond);
BENCHMARK(shell)->ArgsProduct({{1000, 10000, 100000}, {20000, 200000}})
    ->ArgNames({"nodes", "points"})->Unit(benchmark::kMillisecond);
BENCHMARK(beam)->ArgsProduct({{1000, 10000, 100000}, {20000, 200000}})
    ->ArgNames({"nodes", "points"})->Unit(benchmark::kMillisecond);
BENCHMARK(bruteForce)->Args({1000, 20000})->Args({10000, 20000})
    ->ArgNames({"nodes", "points"})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

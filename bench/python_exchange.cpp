/*
** python_exchange.cpp: what one coupling iteration costs when a Python
** code drives it through the package korvo, against the same iteration
** driven from C through the library.
**
** The program embeds the interpreter the package was built for and imports
** the build's package.  One solver thread (bench_pair.h) serves both
** clients with the largest layout (reference node, labels, accelerations,
** orientation matrix): the C client runs kvc_nodal_get_motion and
** kvc_nodal_put_forces, the Python client a Python function that calls
** get_motion() and put_forces(False) on a korvo.Nodal, the loop body of a
** Python adapter that leaves its loads as they are.  Every benchmark
** iteration runs one C iteration and one Python iteration, in alternating
** order, each timed on its own; the table gives Python time / C time.
*/
#include "bench_pair.h"

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>


namespace py = pybind11;

namespace {

using korvo_bench::KitClient;
using korvo_bench::Solver;

/* The Python client: a coupling of the largest layout and one iteration. */
const char *python_client = R"py(
import korvo

def client(port, nodes):
    c = korvo.Nodal("127.0.0.1", port, nodes, refnode=True, labels=True, accels=True, rot="mat", timeout=10)
    get_motion, put_forces = c.get_motion, c.put_forces

    def iterate():
        get_motion()
        put_forces(False)

    return c, iterate
)py";

void BM_PythonExchange(benchmark::State &state)
{
    const size_t nodes = static_cast<size_t>(state.range(0));
    Solver solver(nodes, true);
    py::object coupling, iterate;
    try {
        py::dict ns;
        py::exec(python_client, ns);
        py::tuple t = ns["client"](solver.port(), nodes);
        coupling = t[0];
        iterate = t[1];
    } catch (const py::error_already_set &e) {
        state.SkipWithError(e.what());
        return;
    }
    KitClient c_client(nodes, solver.port(), true);
    if (!c_client.ok()) {
        state.SkipWithError("set-up failed");
        return;
    }
    /* Python is the solver's first client, C its second. */
    try {
        korvo_bench::time_pair(
            state,
            [&] {
                iterate();
                return true;
            },
            [&] { return c_client.iterate(); });
    } catch (const py::error_already_set &e) {
        state.SkipWithError(e.what());
    }
    coupling.attr("close")();
} /* the C client closes too, which ends the solver */

BENCHMARK(BM_PythonExchange)->Arg(1)->Arg(1000)->Arg(100000)->UseRealTime()->MinTime(1.0)->Repetitions(9);

} // namespace

int main(int argc, char **argv)
{
    /* The interpreter the package was built for, with its own site
    ** packages (numpy), whatever python3 comes first on PATH. */
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    PyConfig_SetBytesString(&config, &config.program_name, KORVO_PYTHON_EXECUTABLE);
    py::scoped_interpreter interpreter(&config);
    py::module_::import("sys").attr("path").attr("insert")(0, KORVO_PYTHON_DIR);
    return korvo_bench::run_with_ratios(argc, argv, "python", "C");
}

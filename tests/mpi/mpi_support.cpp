/*
** mpi_support.cpp: mpirun for the tests.
*/
#include "mpi_support.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace mpi_test {

korvo_test::Result mpirun(int np, const std::string &program, const std::vector<std::string> &args)
{
    /* A session folder of this run's own: an mpirun that ends removes its
    ** folder, and with the shared default it would pull it from under the
    ** other tests' runs going on at the same time. */
    char session[] = "/tmp/korvo-ompi-XXXXXX";
    if (mkdtemp(session) == nullptr)
        return {-1, "", "mpirun: cannot make a session folder"};
    std::vector<std::string> a = {"--mca", "orte_tmpdir_base", session, "--oversubscribe", "--bind-to", "none",
                                  "--timeout", std::to_string(mpirun_limit), "--mca", "btl", "self,vader", "--mca",
                                  "pml", "ob1", "--mca", "oob_tcp_if_include", "lo", "--mca",
                                  "btl_vader_single_copy_mechanism", "none", "--mca", "mpi_yield_when_idle", "1",
                                  /* keeps Open MPI's plug-ins loaded, so that the sanitizer
                                  ** build can tell their allocations from the kit's */
                                  "--mca", "mca_base_component_disable_dlclose", "1", "-np", std::to_string(np),
                                  program.find('/') == std::string::npos ? korvo_test::bin_path(program) : program};
    a.insert(a.end(), args.begin(), args.end());
    /* CI runs as root, which mpirun refuses unless both are set. */
    if (geteuid() == 0) {
        setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
        setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    }
    /* The sanitizer build's ranks leave Open MPI's own allocations alone;
    ** Open MPI has no frame pointers, so only the slow unwinder sees its
    ** frames in an allocation's stack. */
    setenv("LSAN_OPTIONS", "suppressions=" KORVO_SOURCE_DIR "/tests/mpi/lsan.supp:print_suppressions=0", 0);
    setenv("ASAN_OPTIONS", "fast_unwind_on_malloc=0", 0);
    korvo_test::Process p(KORVO_MPIEXEC, a);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(mpirun_limit + 20);
    while (p.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (p.running())
        p.signal(SIGTERM); /* mpirun ends its ranks, then itself */
    const int status = p.wait(15);
    std::error_code ignored;
    std::filesystem::remove_all(session, ignored);
    return {status, p.out(), p.err()};
}

std::string driver_path()
{
    return KORVO_MPI_DRIVER;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

} // namespace mpi_test

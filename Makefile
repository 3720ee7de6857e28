# Thin driver over CMake.  The two commands a fresh machine needs:
#   make demo    build what the demo runs and run co-simulations against korvosim
#   make check   build the kit three times (plain, with ASan+UBSan, and
#                cross-compiled for 64-bit Windows) and run every test: the
#                whole suite in both native builds, and the end-to-end
#                program tests against the Windows programs under Wine
# make check-windows runs the Windows part alone (it needs the plain native
# build for the test binaries and korvosim, and builds it first).  The plain
# suite includes the memcheck copies of the end-to-end tests (label
# memcheck: every program they start runs under valgrind).
# make fuzz builds the libFuzzer targets with clang (FUZZ_BUILD) and runs
# FUZZ_RUNS executions of each, in FUZZ_JOBS jobs (docs/fuzzing.md); make
# check only replays their committed corpus.
BUILD       ?= build
ASAN_BUILD  ?= build-asan
WIN_BUILD   ?= build-windows
FUZZ_BUILD  ?= build-fuzz
FUZZ_TARGETS ?= receive netpeer_options flagpeer_nodes_options flagpeer_modes_options flag_files eval input \
                record_scan
FUZZ_RUNS   ?= 10000000
FUZZ_JOBS   ?= 8
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS  ?=
# The libraries and every program of the kit that ships as a Windows
# executable, and the test programs the Wine suite runs beside them.
WIN_TARGETS ?= kvc kvcxx kvutil inputlang \
               netpeer_nodes netpeer_nodes_ftn netpeer_nodes_obj netpeer_nodes_ftn_obj \
               netpeer_modes flagpeer_nodes flagpeer_modes filepeer_modes kvinput \
               kvcxx_two_objects

.PHONY: all deps deps-windows build demo check check-build check-plain check-asan \
        windows check-windows bench bench-mpi fuzz clean

all: build

deps:
	@scripts/install-deps.sh

# After deps: two apt-get runs at once would fight over the package lock.
deps-windows: deps
	@scripts/install-deps.sh --windows

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# The demo builds only what its scenes run: every program a scene of
# scripts/demo.d (or a helper of theirs, scripts/demo-*.sh) starts as
# "$bin/<program>", and the Python package when the build has it.
DEMO_PROGRAMS ?= $(sort $(notdir $(shell grep -ohE '\$$\{?bin\}?/[A-Za-z0-9_]+' scripts/demo.d/*.sh scripts/demo-*.sh 2>/dev/null)))

demo: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	targets="$(DEMO_PROGRAMS)"; \
	if grep -q '^KORVO_BUILD_PYTHON:BOOL=ON' $(BUILD)/CMakeCache.txt; then targets="$$targets korvo_python"; fi; \
	if [ -n "$$targets" ]; then cmake --build $(BUILD) -j $(JOBS) --target $$targets; fi
	scripts/demo.sh $(BUILD)/bin

check: check-plain check-asan check-windows

check-build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_WERROR=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

check-plain: check-build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

check-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORVO_WERROR=ON -DKORVO_SANITIZE=ON -DKORVO_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure

# The Windows programs, cross-compiled with mingw-w64 (tests and benchmarks
# stay native: they are not part of the Windows build).
windows: deps-windows
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DKORVO_WERROR=ON -DKORVO_BUILD_TESTS=OFF -DKORVO_BUILD_BENCH=OFF
	cmake --build $(WIN_BUILD) -j $(JOBS) --target $(WIN_TARGETS)

check-windows: check-build windows
	JOBS=$(JOBS) scripts/wine-suite.sh $(BUILD) $(WIN_BUILD)

# The exchange against raw sockets and Python against C, the record reader
# on large records, then the input
# language: an input file read through the parser against a bare strtod
# scan, and one-shot expressions against muparser; korvosim's record; the
# OpenFOAM adapter's tie set-up (where the adapter is built).
bench: build
	$(BUILD)/bin/bench_exchange
	if [ -x $(BUILD)/bin/bench_python ]; then $(BUILD)/bin/bench_python; fi
	if [ -x $(BUILD)/bin/bench_record_read ]; then $(BUILD)/bin/bench_record_read; fi
	$(BUILD)/bin/bench_input
	if [ -x $(BUILD)/bin/bench_mathp ]; then $(BUILD)/bin/bench_mathp; fi
	if [ -x $(BUILD)/bin/bench_record ]; then $(BUILD)/bin/bench_record; fi
	if [ -x $(BUILD)/bin/bench_node_ties ]; then $(BUILD)/bin/bench_node_ties; fi

# The partitioned layer on 4 ranks against the serial library (mpirun as
# root needs the two variables).
bench-mpi: build
	OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 mpirun -np 4 $(BUILD)/bin/bench_mpi_exchange
	OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 mpirun -np 4 $(BUILD)/bin/bench_mpi_wait
	OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 mpirun -np 4 $(BUILD)/bin/bench_mpi_wait --busy-wait

# Clang and its compiler runtime (libFuzzer, ASan, UBSan) come with the
# target, not with deps: nothing else needs them.
fuzz: deps
	@scripts/install-deps.sh clang libclang-rt-14-dev
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_FUZZ=ON \
	  -DKORVO_BUILD_TESTS=OFF -DKORVO_BUILD_BENCH=OFF -DKORVO_BUILD_PYTHON=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	for t in $(FUZZ_TARGETS); do fuzz/run.sh $(FUZZ_BUILD) $$t $(FUZZ_RUNS) $(FUZZ_JOBS) || exit 1; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN_BUILD) $(FUZZ_BUILD) build-openfoam

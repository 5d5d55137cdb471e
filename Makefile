# Developer entry points. `make test` is what CI runs.
# PYTHON: the interpreter the package is built and installed for. JOBS: how many
# compile and test jobs run at once, by default one per core of the machine.
PYTHON ?= python3
BUILD := build/dev
JOBS ?= $(shell nproc)
# Warnings as errors in the package's build: a user's build is plain (OFF); the suites
# and the benchmarks, which build the dev preset beside it, set ON, so that the package
# compiles with the dev build's command lines and reuses every object it compiled
# through ccache.
WERROR ?= OFF
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# ccache keys a compile by the dependency list the compiler writes (-MD) rather than by
# running the preprocessor first: a cold build preprocesses each unit once, not twice.
export CCACHE_DEPEND := 1

.PHONY: setup package-setup check-merge-markers check-includes check-readme-names format format-check lint-configure lint compile-each-source clang-configure clang-test build install cpp-test asan-test py-test compiler-checks suites test demo bench clean

# What the package builds with (`make install`, `make demo`), and beside it what only the
# tests need (every other target).
package-setup:
	./scripts/timed "package setup" ./scripts/setup

setup:
	./scripts/timed setup ./scripts/setup --tests

# The project's own C++ sources (git-tracked, so nothing under build/).
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.hpp' '*.h')

format:
	clang-format-19 -i $(CXX_SOURCES)

format-check: setup
	@./scripts/timed "format check" clang-format-19 --dry-run --Werror $(CXX_SOURCES)

# clang-tidy over the project's own sources, each compiled on its own as the `lint`
# preset (the dev build without unity batches) lists it; so it also finds a source
# that compiles only beside its batch neighbours. Configuring writes the generated
# headers; nothing needs building. Over all sources it takes about 70 CPU-minutes.
# bench/serial/yardstick_bench.cpp is left out: it includes RapidJSON, which clang refuses in C++23 mode.
LINT_FILES := '^$(CURDIR)/(src/|tests/|bench/(?!serial/yardstick_bench\.cpp)|fuzz/)'
LINT_BUILD := build/lint
LINT_DB ?= $(LINT_BUILD)

# The database is g++'s: clang skips its warning flags and leaves compiler warnings to
# the g++ build (-Werror there).
LINT_ARGS := -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-deprecated-declarations

lint-configure: setup
	cmake --preset lint -DPython_EXECUTABLE=$$(command -v $(PYTHON)) >/dev/null

# LINT_DB=<dir> lints over another build's database instead, already configured.
ifeq ($(LINT_DB),$(LINT_BUILD))
lint: lint-configure
else
lint: setup
endif
	./scripts/timed lint run-clang-tidy-19 -quiet -p $(LINT_DB) -j $(JOBS) $(LINT_ARGS) $(LINT_FILES)

# Every source compiled on its own by clang, syntax only, from the database of the
# `clang-alone` preset (the clang build without unity batches): the unity builds would
# hide a source that compiles only after its batch neighbours, and clang's warnings
# (-Werror) join g++'s, which the dev build gives for every source. Configuring writes
# the generated headers; nothing needs building.
compile-each-source: setup
	cmake --preset clang-alone -DPython_EXECUTABLE=$$(command -v $(PYTHON)) >/dev/null
	./scripts/timed "each source alone" $(CHECKS_SCHEDULING) ./scripts/compile_each_source build/clang-alone $(JOBS)

clang-configure: setup
	cmake --preset clang -DPython_EXECUTABLE=$$(command -v $(PYTHON)) >/dev/null

# A second compiler builds and runs the suites of the code whose vector paths and
# platform branches each compiler generates its own way (the `clang` build and test
# presets: metrics, the unfused arithmetic, wideint, the pool with its math). The
# components those suites only link compile at -O0 there (KVQ_UNOPTIMISED_COMPONENTS).
clang-test: clang-configure
	./scripts/timed "clang build" $(CHECKS_SCHEDULING) cmake --build --preset clang -j $(JOBS)
	./scripts/timed "clang tests" ./scripts/bounded_ctest $(CLANG_TEST_BOUND) --preset clang -j $(JOBS)

# No tracked file may keep the markers of a merge left unresolved.
check-merge-markers:
	./scripts/check_merge_markers

# The map of the code, checked rather than trusted: a component's detail/ headers are
# its own, no component includes a header of one above it (nor a room of a component a
# room above it), and each component's README names only what its code has and the
# components its code includes.
check-includes:
	./scripts/check_detail_includes
	./scripts/check_include_order

check-readme-names:
	./scripts/check_readme_names
	./scripts/check_readme_uses

build: setup
	./scripts/timed "configure and build" sh -c 'cmake --preset dev -DPython_EXECUTABLE=$$(command -v $(PYTHON)) && cmake --build $(BUILD) -j $(JOBS)'

# The package as `pip install .` builds it, with the backend scripts/setup installs.
# KVQ_WERROR is always given, so that a build folder configured by one kind of build
# does not keep it for the other; --config-settings, since Debian 12's pip (23.0) has no -C.
install: package-setup
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) ./scripts/timed "Python package" $(PYTHON) -m pip install -q --disable-pip-version-check --root-user-action=ignore \
	  --no-build-isolation --config-settings=cmake.define.KVQ_WERROR=$(WERROR) .

# scripts/test_services runs ctest with the database servers the market-data tests use.
# Each test preset gives a test at most 300 s (the slowest takes about 61 s), so a test
# that hangs fails by its name instead of holding the run until CI gives up; and each
# ctest stage stops within a bound of its own (scripts/bounded_ctest, several times its
# usual length: the dev suites take about 2 minutes), so that several hangs end it too,
# each named, with the tests left unrun listed. pytest's bounds are in pyproject.toml.
# Each test stage runs with a temporary folder of its own and fails if it leaves
# anything there (scripts/leaves_no_temp_files).
CPP_TEST_BOUND := 900
ASAN_TEST_BOUND := 1500
CLANG_TEST_BOUND := 600

cpp-test: build
	./scripts/leaves_no_temp_files ./scripts/test_services ./scripts/timed "C++ tests" ./scripts/bounded_ctest $(CPP_TEST_BOUND) --preset dev -j $(JOBS)

asan-test: setup
	./scripts/timed "sanitizer build" sh -c 'cmake --preset asan -DPython_EXECUTABLE=$$(command -v $(PYTHON)) && cmake --build build/asan -j $(JOBS)'
	./scripts/leaves_no_temp_files ./scripts/test_services ./scripts/timed "sanitizer tests" ./scripts/bounded_ctest $(ASAN_TEST_BOUND) --preset asan -j $(JOBS)

# pytest keeps its tests' folders under build/ (emptied at its next run), not in the
# machine's temporary folder.
py-test: WERROR = ON
py-test: install build
	KVQ_TEST_HOOKS=$(CURDIR)/$(BUILD)/tests/python_hooks ./scripts/leaves_no_temp_files ./scripts/test_services \
	  ./scripts/timed pytest $(PYTHON) -m pytest -q --basetemp=$(CURDIR)/build/pytest tests/python

# The suites on threads, forks, interrupts, pickling and the log, on each further
# supported Python (3.12, 3.13: the dev build makes only the Python layer for each, from
# its one definition, over its own core libraries), each skipped by name where absent,
# and failing the run by name on CI (scripts/other_pythons).
.PHONY: other-pythons-test
other-pythons-test: build
	./scripts/other_pythons $(BUILD) $(JOBS)

# The compilers' checks and the suites are two chains of stages that share no build
# folder and no server, run side by side (scripts/side_by_side), each in its own order.
# The checks compile in the idle scheduling class (CHECKS_SCHEDULING): they take a core
# only while the suites leave it unused (configuring, linking, the last long compile of a
# build, tests waiting on their servers), so the suites and their tests run as fast as
# alone, and no core is time-shared between two compiles, which costs each about a fifth
# more CPU time. clang's suites run in the normal class, so that their time bounds hold.
# Each line a chain prints starts with its name; a failed chain leaves the other to finish.
# clang's build comes first: its long last compiles then run on what the suites leave,
# and the chain ends with the each-source check, whose short checks keep both cores busy
# to its end.
# Each chain's builds size their pool of unity batches from half the memory available
# (KVQ_BUILDS_SIDE_BY_SIDE, cmake/KvqCompilePool.cmake): a pool bounds one build alone.
CHECKS_SCHEDULING ?=

compiler-checks: clang-test compile-each-source

suites: cpp-test py-test other-pythons-test asan-test

test: check-merge-markers check-includes check-readme-names format-check
	KVQ_BUILDS_SIDE_BY_SIDE=2 ./scripts/side_by_side suites "$(MAKE) --no-print-directory -j1 suites" \
	  checks "$(MAKE) --no-print-directory -j1 compiler-checks CHECKS_SCHEDULING='chrt --idle 0'"

demo: install
	$(PYTHON) examples/demo.py

# The Google Benchmark binaries, then the Python layer's figure beside the engine's.
# Each runs on one core (BENCH_CORE) and reports the median of BENCH_REPETITIONS runs,
# so another process moving between cores does not move the figures.
BENCH_CORE ?= 0
BENCH_REPETITIONS ?= 5
PIN := taskset -c $(BENCH_CORE)
bench: WERROR = ON
bench: build install
	@for b in $$(find $(BUILD)/bench -maxdepth 2 -type f -name 'kvq_*_bench' -perm -u+x | sort); do echo "== $$b"; \
	  $(PIN) $$b --benchmark_repetitions=$(BENCH_REPETITIONS) --benchmark_report_aggregates_only=true || exit 1; done
	@echo "== bench/python/example_run.py"
	$(PIN) $(PYTHON) bench/python/example_run.py --engine-bench $(BUILD)/bench/engine/kvq_engine_bench
	@echo "== bench/python/provider_calls.py"
	$(PIN) $(PYTHON) bench/python/provider_calls.py

clean:
	rm -rf build

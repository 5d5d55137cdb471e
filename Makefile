# Developer entry points. `make test` is what CI runs.
PYTHON ?= python3
BUILD := build/dev
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# The pip build compiles the core without -Werror; ignoring that flag lets it reuse
# every object the test build already compiled.
export CCACHE_IGNOREOPTIONS := -Werror

.PHONY: setup check-includes format format-check lint build install cpp-test asan-test py-test test demo bench clean

setup:
	./scripts/timed setup ./scripts/setup

# The project's own C++ sources (git-tracked, so nothing under build/).
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.hpp' '*.h')

format:
	clang-format-19 -i $(CXX_SOURCES)

format-check:
	clang-format-19 --dry-run --Werror $(CXX_SOURCES)

# clang-tidy over the dev build's compile database: the project's own sources only.
# bench/serial/yardstick_bench.cpp is left out: it includes RapidJSON, which clang refuses in C++23 mode.
LINT_FILES := '^$(CURDIR)/(src/|tests/|bench/(?!serial/yardstick_bench\.cpp)|fuzz/)'
LINT_DB ?= $(BUILD)

# The database is g++'s: clang skips its warning flags and leaves compiler warnings to
# the g++ build (-Werror there).
LINT_ARGS := -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-deprecated-declarations

# The dev build makes its own database; LINT_DB=<dir> lints over another build, already built.
lint: $(if $(filter $(BUILD),$(LINT_DB)),build)
	run-clang-tidy-19 -quiet -p $(LINT_DB) -j $(JOBS) $(LINT_ARGS) $(LINT_FILES)

# A component's detail/ headers are its own: no other component may include them.
check-includes:
	./scripts/check_detail_includes

build: setup
	./scripts/timed "configure and build" sh -c 'cmake --preset dev -DPython_EXECUTABLE=$$(command -v $(PYTHON)) && cmake --build $(BUILD) -j $(JOBS)'

install: setup
	./scripts/timed "Python package" $(PYTHON) -m pip install -q --disable-pip-version-check --root-user-action=ignore --no-build-isolation .

# scripts/test_services runs ctest with the database servers the market-data tests use.
cpp-test: build
	./scripts/test_services ./scripts/timed "C++ tests" ctest --preset dev -j $(JOBS)

asan-test: setup
	./scripts/timed "sanitizer build" sh -c 'cmake --preset asan && cmake --build build/asan -j $(JOBS)'
	./scripts/test_services ./scripts/timed "sanitizer tests" ctest --preset asan -j $(JOBS)

py-test: install build
	KVQ_TEST_HOOKS=$(CURDIR)/$(BUILD)/tests/python_hooks ./scripts/test_services ./scripts/timed pytest $(PYTHON) -m pytest -q tests/python

test: check-includes cpp-test asan-test py-test

demo: install
	$(PYTHON) examples/demo.py

# The Google Benchmark binaries, then the Python layer's figure beside the engine's.
bench: build install
	@for b in $$(find $(BUILD)/bench -maxdepth 2 -type f -name 'kvq_*_bench' -perm -u+x | sort); do echo "== $$b"; $$b; done
	@echo "== bench/python/example_run.py"
	$(PYTHON) bench/python/example_run.py --engine-bench $(BUILD)/bench/engine/kvq_engine_bench
	@echo "== bench/python/provider_calls.py"
	$(PYTHON) bench/python/provider_calls.py

clean:
	rm -rf build

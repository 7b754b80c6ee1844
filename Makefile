# kelp: `make run` builds and starts kelp; `make test` builds and passes every test.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DKELP_WERROR=ON

PREFIX     ?= /usr/local
PKG_BUILD  ?= build-package

.PHONY: all setup build run test test-main test-asan test-package install package bench fuzz clean

all: build

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/kelp

test: setup test-main test-asan test-package

test-main: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: setup
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DKELP_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L 'unit|e2e'

# make install [PREFIX=/usr/local] [DESTDIR=...]: programs, manual pages, units, README.
install: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# make package: kelp_<version>_<arch>.deb in $(PKG_BUILD), installing below /usr.
package: setup
	cmake -S . -B $(PKG_BUILD) $(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(PKG_BUILD) -j $(JOBS)
	cd $(PKG_BUILD) && rm -f kelp_*.deb && cpack -G DEB
	@ls $(PKG_BUILD)/kelp_*.deb

# The package as a user gets it: its files, lintian, and the binary it carries.
test-package: package
	bash tests/package/check_deb.sh $(PKG_BUILD)

bench: setup
	cmake -S . -B build-bench -DKELP_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)
	./build-bench/bench/kelp_bench

# libFuzzer targets, each run FUZZ_SECONDS on its corpus under fuzz/corpus/.
FUZZ_SECONDS ?= 60
fuzz:
	CXX=clang++ cmake -S . -B build-fuzz -DKELP_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-fuzz -j $(JOBS)
	@set -e; for f in build-fuzz/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; n=$$(basename $$f); mkdir -p fuzz/corpus/$$n; \
	  echo "fuzz: $$n for $(FUZZ_SECONDS) s"; \
	  ASAN_OPTIONS=detect_leaks=0 $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 fuzz/corpus/$$n 2>&1 | tail -n 2; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PKG_BUILD) build-bench build-fuzz

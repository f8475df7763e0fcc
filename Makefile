# Front door: CMake does the building, in build/<mode>.
#   make run      build the optimized binary and run it on examples/overview.wcnf
#   make test     build and run every test, a short fuzzing run
#                 (FUZZ_SMOKE_SECONDS, default 60), every test again under
#                 AddressSanitizer and UndefinedBehaviorSanitizer, and the
#                 tests that start threads under ThreadSanitizer (test-thread)
#   make bench    the benchmark against the parse floor and peer solvers
#                 (BENCH_FLAGS="--against OLD" compares with another build instead)
#   make fuzz     run the fuzzer for FUZZ_SECONDS (default 600)
#   make library  build the C library and the Python package (build/release/python)
#   make install  install the binary, the man page, the C library with its
#                 header, pkg-config file and CMake package, and the Python
#                 package under PREFIX

PREFIX ?= /usr/local
JOBS ?= 2
WERROR ?= OFF
CMAKE ?= cmake
CMAKE_FLAGS ?=
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)
FUZZ_SECONDS ?= 600
EXAMPLE ?= examples/overview.wcnf

RELEASE = build/release
SANITIZE = build/sanitize
TSAN = build/tsan

# The tests that start threads, which test-thread runs under ThreadSanitizer
# (GoogleTest patterns; a new test that starts a thread joins here): the
# reader's follower and the list scatter on two threads and on four (more
# than 2^22 literals), reading in two parts, the read-ahead ring on
# compressed input and pipes, multi-threaded xz, the library called from
# several threads, the thread fallback, and the case tables in process
# (their compressed rows).
THREAD_TESTS = ReaderTest.EachThreadOnceOnALargeInstance ReaderTest.*InTwoParts* \
  ReadAhead.* *ReadAheadPassThrough.* AllFormats/*/xz* ZstdLzmaDecode.AMemoryLimit* \
  DecodeInstances.* DecodeRawFailure.* LibraryThreads.* LibraryValues.LargeBuffer* \
  LibraryErrors.BrokenInstances* ThreadFallback.* RobustInput.FifoWhoseWriterStopsEarly \
  TailAfterTheLastClause.APipeLeftOpen* FuzzFixtures.ReplayInProcess* \
  BadInstances.InProcess GoodInstances.InProcess CliCompressed.DecodedByContent*
empty :=
space := $(empty) $(empty)
THREAD_FILTER = $(subst $(space),:,$(strip $(THREAD_TESTS)))

.PHONY: all release run test test-release test-sanitize test-thread bench fuzz fuzz-smoke \
  install clean deps library

all: release

deps:
	@scripts/deps.sh build test

release:
	@scripts/deps.sh build
	$(CMAKE) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DINITPRO_WERROR=$(WERROR) \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	$(CMAKE) --build $(RELEASE) -j $(JOBS) --target initPro

run: release
	@$(RELEASE)/initPro $(EXAMPLE) - && echo

test: test-release fuzz-smoke test-sanitize test-thread

test-release:
	@scripts/deps.sh build test
	$(CMAKE) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DINITPRO_WERROR=$(WERROR) \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	$(CMAKE) --build $(RELEASE) -j $(JOBS)
	cd $(RELEASE) && ctest $(CTEST_FLAGS)

# The sanitizer build also keeps the assert checks on, shrinks the reader's
# buffer to a few bytes, so that the same tests go through every refill path,
# and decodes gzip with zlib, so that both gzip decoders are tested; its ISA-L
# twin runs the gzip decoder tests with ISA-L (isal/...).
test-sanitize:
	@scripts/deps.sh build test
	$(CMAKE) -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINITPRO_SANITIZE=ON \
	  -DINITPRO_ASSERTIONS=ON -DINITPRO_READ_BUFFER=7 -DINITPRO_ISAL=OFF \
	  -DINITPRO_ISAL_TWIN=ON -DINITPRO_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	$(CMAKE) --build $(SANITIZE) -j $(JOBS)
	cd $(SANITIZE) && ctest $(CTEST_FLAGS)

# ThreadSanitizer, with ISA-L and the tool's own buffer sizes, so that the
# threads start as they do in the tool; a race report fails the test.
test-thread:
	@scripts/deps.sh build test
	$(CMAKE) -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINITPRO_SANITIZE_THREAD=ON \
	  -DINITPRO_ASSERTIONS=ON -DINITPRO_TEST_FILTER='$(THREAD_FILTER)' \
	  -DINITPRO_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	$(CMAKE) --build $(TSAN) -j $(JOBS)
	cd $(TSAN) && TSAN_OPTIONS="halt_on_error=1 $(TSAN_OPTIONS)" ctest $(CTEST_FLAGS)

library: release
	$(CMAKE) --build $(RELEASE) -j $(JOBS) --target initpro_libraries

install: library
	$(CMAKE) --install $(RELEASE) --prefix $(PREFIX)

clean:
	rm -rf build

# BENCH_FLAGS go to bench/run.py (see python3 bench/run.py --help).
BENCH_FLAGS ?=
bench: library
	@scripts/deps.sh bench
	python3 bench/run.py --binary $(RELEASE)/initPro $(BENCH_FLAGS)

fuzz:
	@scripts/deps.sh build fuzz
	WERROR=$(WERROR) FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh

FUZZ_SMOKE_SECONDS ?= 60
fuzz-smoke:
	@scripts/deps.sh build fuzz
	WERROR=$(WERROR) FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS) bash fuzz/run.sh

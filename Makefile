# The README's commands: `make` (the executable), `make run`, `make install` and `make check`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
ARGS       ?=
PREFIX     ?= /usr/local
CTEST_ENV  := ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0
# The builds of the checks turn warnings into errors (tests built, with GoogleTest).
CHECK_CMAKE := -DKAZ_TESTS=ON -DKAZ_WERROR=ON
ASAN_CMAKE := cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAZ_SANITIZE=ON $(CHECK_CMAKE)

.PHONY: kaz run install check build deps check-compiled check-tiers check-asan check-torture fuzz probe-calls probe-keys bench bench-library check-differential clean

# The executable alone, with only the packages building and running need.
kaz:
	@tools/install-deps build
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target kaz

# The build's messages go to standard error: standard output is the console's or the script's.
run:
	@$(MAKE) --no-print-directory kaz >&2
	@$(BUILD)/kaz $(ARGS)

# PREFIX/bin/kaz, stripped (`cmake --install` honours DESTDIR from the environment).
install: kaz
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

deps:
	@tools/install-deps build test

# Every target of the tree: the executable, the tests and the benchmarks.
build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CHECK_CMAKE)
	cmake --build $(BUILD) -j $(JOBS)

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) check-compiled
	$(MAKE) check-asan
	$(MAKE) probe-calls
	$(MAKE) check-torture
	$(MAKE) fuzz

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer.
check-asan: deps
	$(ASAN_CMAKE)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(CTEST_ENV) ctest --output-on-failure -j $(JOBS)

# Script tests with the collector running every few allocations and moving every buffer.
check-torture: build
	cd $(BUILD) && KAZ_GC_TORTURE=50 KAZ_GC_MOVE_ALL=1 ctest --output-on-failure -j $(JOBS) -R '^script/'

# The script tests and the evaluator's end-to-end tests with the interpreter alone, then with
# every function body compiled, its guards failing at random (every hand-over to the
# interpreter runs) and every node checked against the cells it was built from, then generated
# programs run under both tiers, their outputs and observation logs compared, and under the
# interpreter alone against the default tier without the log (method copies' first calls run
# from their frozen bodies only where nothing observes them).
TIER_TESTS    := '^script/|^e2e/test_(eval_log|interrupt_at|stack_room|startup)'
TIER_SECONDS  ?= 120
check-compiled: build
	cd $(BUILD) && KAZ_TIER=reference ctest --output-on-failure -j $(JOBS) -R $(TIER_TESTS)
	cd $(BUILD) && KAZ_TIER=always KAZ_DEOPT_STRESS=1 KAZ_VERIFY=1 ctest --output-on-failure -j $(JOBS) -R $(TIER_TESTS)
	python3 tests/differential/run.py --kaz $(BUILD)/kaz --env-a KAZ_TIER=reference \
	  --env-b KAZ_TIER=always --env-b KAZ_DEOPT_STRESS=1 --log --seconds $(TIER_SECONDS) \
	  --out $(BUILD)/tier-differences
	python3 tests/differential/run.py --kaz $(BUILD)/kaz --env-a KAZ_TIER=reference \
	  --env-b KAZ_TIER=default --seconds $(TIER_SECONDS) --out $(BUILD)/tier-differences

# The longer combinations: the collector's torture under compiled bodies, the whole suite with
# the interpreter alone (but the test that the default tier compiles), a longer differential
# run, and one with collections by allocation count, whose moments then must match (compiled
# code allocates nothing the interpreter would not).
check-tiers: build
	cd $(BUILD) && KAZ_TIER=always KAZ_GC_TORTURE=50 KAZ_GC_MOVE_ALL=1 ctest --output-on-failure -j $(JOBS) -R '^script/'
	cd $(BUILD) && KAZ_TIER=reference ctest --output-on-failure -j $(JOBS) -E '^script-runner/default-tier$$'
	python3 tests/differential/run.py --kaz $(BUILD)/kaz --env-a KAZ_TIER=reference \
	  --env-b KAZ_TIER=always --log --seconds 1800 --out $(BUILD)/tier-differences
	python3 tests/differential/run.py --kaz $(BUILD)/kaz --env-a KAZ_TIER=reference \
	  --env-a KAZ_GC_TORTURE=50 --env-b KAZ_TIER=always --env-b KAZ_GC_TORTURE=50 \
	  --log --collections --seconds 600 --out $(BUILD)/tier-differences

# The libFuzzer targets of tests/fuzz, built with clang and run for a bounded time in all.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 30
fuzz: deps
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) tests/fuzz/run.sh

# Built-in functions called with odd arguments under the sanitizers, and random keys typed at
# the console (tests/probes); the seeds fix the programs, so a run repeats.
PROBE_SEEDS ?= 1-100
KEY_SEEDS   ?= 1-100
probe-calls: deps
	$(ASAN_CMAKE)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target kaz
	python3 tests/probes/calls.py --kaz $(ASAN_BUILD)/kaz --seeds $(PROBE_SEEDS) --jobs $(JOBS) \
	  --timeout 120 --out $(ASAN_BUILD)/probe-calls

probe-keys: build
	python3 tests/probes/keys.py --kaz $(BUILD)/kaz --seeds $(KEY_SEEDS) --out $(BUILD)/probe-keys

# Generated programs run by this build and by a build of ORACLE (a commit; by default the one
# before the evaluator's rework began), their outputs compared (tests/differential).
ORACLE       ?= 26914b2
ORACLE_DIR   ?= build-oracle
DIFF_SECONDS ?= 120
check-differential: build
	@if [ ! -d $(ORACLE_DIR)/src ]; then git worktree add --detach $(ORACLE_DIR)/src $(ORACLE); fi
	cmake -S $(ORACLE_DIR)/src -B $(ORACLE_DIR)/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(ORACLE_DIR)/build -j $(JOBS) --target kaz
	python3 tests/differential/run.py --kaz $(BUILD)/kaz --oracle $(ORACLE_DIR)/build/kaz \
	  --seconds $(DIFF_SECONDS) --out $(BUILD)/differences

bench: build
	python3 bench/run.py --kaz $(BUILD)/kaz

# Library work (sort, replace, rejoin, parse, the codecs) beside Python, with the ratios.
bench-library: build
	python3 bench/library.py --kaz $(BUILD)/kaz

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
	if [ -d $(ORACLE_DIR)/src ]; then git worktree remove --force $(ORACLE_DIR)/src; fi
	rm -rf $(ORACLE_DIR)

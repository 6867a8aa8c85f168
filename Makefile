# Set-up and everyday commands.  `make run` builds the program (Release) and
# starts the console in this folder, so the results directory RES_DIR0 lies
# here; `make test` builds and runs every test; `make bench` the benchmarks.
BUILD      ?= build
ASANBUILD  ?= build-asan
TSANBUILD  ?= build-tsan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test longtest bench asan tsan fuzz clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target equivalence
	$(BUILD)/equivalence

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Long runs outside `make test`: known long codes whose canonical form
# takes minutes (tests/long).
longtest: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target test_long
	$(BUILD)/tests/test_long

bench: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks equivalence
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done
	@echo "== whole classification runs"; bench/classify_bench.sh $(BUILD)
	@echo "== classification across MPI ranks"; bench/mpi_bench.sh $(BUILD)
	@echo "== many workers, and workers beside a busy core"; bench/workers_bench.sh $(BUILD)
	@echo "== long codes"; bench/long_codes_bench.sh $(BUILD) $(BASELINE)

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	cmake -S . -B $(ASANBUILD) -DCMAKE_BUILD_TYPE=Debug -DEQ_SANITIZE=ON -DEQ_BENCH=OFF
	cmake --build $(ASANBUILD) -j $(JOBS)
	cd $(ASANBUILD) && ctest --output-on-failure -j $(JOBS)

# The tests of the runs with several workers, every other test of the
# console, the library's tests (threads calling it at once) and the
# distance searches shared by threads under ThreadSanitizer (the program
# they start is built with it too).
tsan:
	cmake -S . -B $(TSANBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEQ_TSAN=ON -DEQ_BENCH=OFF
	cmake --build $(TSANBUILD) -j $(JOBS) --target equivalence test_console test_library test_distance
	cd $(TSANBUILD) && TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --output-on-failure -j $(JOBS) -R '^(Workers|WorkerRuns|CommandLine|SharedFolder|CodeRuns|MatrixRuns|GeometryRun|RunResults|Report|OutputIntegrity|ZeroCodes|OwnFiles|ReaderLines|Interrupt|Maps|Library|SharedSearch|MinDistTeam)\.'

# Fuzzes the code-file reader with libFuzzer (clang) for FUZZTIME seconds,
# starting from the seed files in fuzz/corpus; findings land in fuzz/.
FUZZBUILD  ?= build-fuzz
FUZZTIME   ?= 300
fuzz:
	cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DEQ_FUZZ=ON -DEQ_BENCH=OFF
	cmake --build $(FUZZBUILD) -j $(JOBS) --target code_file_fuzz
	mkdir -p fuzz/corpus-run
	cd fuzz && ../$(FUZZBUILD)/fuzz/code_file_fuzz -max_total_time=$(FUZZTIME) -max_len=4096 corpus-run corpus

clean:
	rm -rf $(BUILD) $(ASANBUILD) $(TSANBUILD)

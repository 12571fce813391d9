# Thin wrapper over the CMake presets; the project stays a plain CMake project.
.PHONY: all build demo test sanitize tsan soak bench fuzz coverage clean

all: build

build:
	bash scripts/setup.sh
	cmake --preset default
	cmake --build --preset default

# Builds and runs the main job on a sample file.
demo: build
	bash scripts/demo.sh

# Builds and passes every test.
test: build
	ctest --preset default

# The tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	bash scripts/setup.sh
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

# The tests that run many threads at once, under ThreadSanitizer.
tsan:
	bash scripts/setup.sh
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

# The whole read of 5 GiB files, with and without the 64-bit pair (a few minutes).
soak: build
	TEXTFILTER_SOAK=1 ./build/default/bin/textfilter_tests --gtest_filter='HugeFile.*'

bench: build
	./build/default/bin/textfilter_bench

# Runs each fuzzer for a minute, or FUZZ_SECONDS (clang with its fuzzing runtime).
FUZZ_SECONDS ?= 60
fuzz:
	bash scripts/setup.sh
	bash scripts/fuzz.sh $(FUZZ_SECONDS)

# Line coverage of src/ reached by the fuzzers' corpora (llvm-cov).
coverage:
	bash scripts/setup.sh
	bash scripts/coverage.sh

clean:
	rm -rf build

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

# Runs each fuzzer for a minute, or FUZZ_SECONDS (needs clang with its fuzzing runtime).
FUZZ_SECONDS ?= 60
fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz
	mkdir -p build/fuzz/corpus build/fuzz/corpus-fast
	./build/fuzz/bin/textfilter_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -artifact_prefix=build/fuzz/ build/fuzz/corpus samples
	./build/fuzz/bin/textfilter_fast_path_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -artifact_prefix=build/fuzz/fast- build/fuzz/corpus-fast fuzz/seeds/fast_path

clean:
	rm -rf build

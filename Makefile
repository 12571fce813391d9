# Thin wrapper over the CMake presets; the project stays a plain CMake project.
.PHONY: all build demo test sanitize bench clean

all: build

build:
	bash scripts/setup.sh
	cmake --preset default
	cmake --build --preset default

# Builds and runs the main job on a sample file.
demo: build
	./build/default/cli/textfilter --type 4025 samples/mixed.txt

# Builds and passes every test.
test: build
	ctest --preset default

# The tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	bash scripts/setup.sh
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

bench: build
	./build/default/bench/textfilter_bench

clean:
	rm -rf build

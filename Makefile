# A thin entry point over CMake: `make run` and `make test` each install the
# Debian packages they need, then configure, build and go.

BUILD          := build
SANITIZE_BUILD := build-sanitize
JOBS           := $(shell nproc)

BUILD_PACKAGES := g++ make cmake pkg-config libgtest-dev
BENCH_PACKAGES := libbenchmark-dev time bc

.PHONY: all build run test test-sanitize bench install clean deps

all: build

deps:
	@tools/install-deps $(BUILD_PACKAGES)

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/raw2bmp $(BUILD)/sample.raw
	@echo "Converted $(BUILD)/sample.raw to $(BUILD)/sample.bmp"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-sanitize

# The core and raw2bmp again, under AddressSanitizer and UBSan.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCORE_ONLY=ON -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@tools/install-deps $(BENCH_PACKAGES)
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)
	bench/run $(BUILD)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)

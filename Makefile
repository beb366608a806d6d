# A thin entry point over CMake: `make run` and `make test` each install the
# Debian packages they need, then configure, build and go.

BUILD          := build
SANITIZE_BUILD := build-sanitize
JOBS           := $(shell nproc)

BUILD_PACKAGES := g++ make cmake pkg-config libgtest-dev \
                  qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core
TEST_PACKAGES  := clang-tidy cppcheck desktop-file-utils xvfb xauth openbox xdotool xclip x11-utils \
                  x11-xserver-utils imagemagick util-linux
BENCH_PACKAGES := libbenchmark-dev time bc

.PHONY: all build run test lint test-unit test-widget test-e2e test-sanitize screenshot bench install clean deps test-deps

all: build

deps:
	@tools/install-deps $(BUILD_PACKAGES)

test-deps:
	@tools/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES)

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The window needs a display; without one, say how to go on instead.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	    echo "No display to open the window on: convert with '$(BUILD)/raw2bmp $(BUILD)/sample.raw', or start the window under a virtual display with 'xvfb-run $(BUILD)/raw_to_bmp'."; \
	else \
	    echo "Try it on the sample image: open $(BUILD)/sample.raw, then convert it."; \
	    $(BUILD)/raw_to_bmp; \
	fi

test: test-deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-sanitize
	$(MAKE) --no-print-directory lint

# clang-tidy and cppcheck over our own code; a finding fails.
lint: test-deps build
	tools/lint $(BUILD)

# One layer at a time: the core and raw2bmp, the widgets offscreen, or the
# real program under Xvfb.
test-unit test-widget test-e2e: test-%: test-deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L '^$*$$'

# The README's picture of the window, taken by the end-to-end run.
screenshot: test-deps build
	E2E_SCREENSHOT=$(CURDIR)/docs/window.png bash tests/e2e/e2e.sh road $(BUILD)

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

# SPDX-License-Identifier: MIT
# A thin entry point over CMake: `make run` and `make test` each install the
# Debian packages they need, then configure, build and go.

BUILD          ?= build
SANITIZE_BUILD := build-sanitize
RELEASE_BUILD  := build-release
PREFIX         ?= /usr/local
DESTDIR        ?=

BUILD_PACKAGES := g++ make cmake ninja-build pkg-config libgtest-dev \
                  qt6-base-dev qt6-svg-dev qt6-qpa-plugins qt6-wayland libxcb1-dev libgl-dev fonts-dejavu-core
TEST_PACKAGES  := clang-tidy cppcheck desktop-file-utils appstream mandoc bash-completion binutils \
                  xvfb xauth openbox xdotool xclip x11-utils x11-xserver-utils imagemagick util-linux \
                  python3-pil weston
BENCH_PACKAGES := libbenchmark-dev bc

# Ninja, and only what goes wrong: no progress lines, no directory noise.
SHELL         := /bin/bash
.SHELLFLAGS   := -o pipefail -c
CONFIGURE = cmake -S . -G Ninja -Wno-dev --log-level=WARNING
QUIET     = -- --quiet | { grep -v '^ninja: no work to do\.$$' || true; }

.PHONY: all build run test lint test-unit test-widget test-e2e test-sanitize screenshot bench \
        install uninstall clean deps test-deps

all: build

deps:
	@tools/install-deps $(BUILD_PACKAGES)

test-deps:
	@tools/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES)

$(BUILD)/build.ninja: | deps
	@$(CONFIGURE) -B $(BUILD) > /dev/null

build: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) $(QUIET)

# Only the two programs and the sample: the window on a display, or the
# command-line converter without one.
run: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) --target raw_to_bmp raw2bmp sample $(QUIET)
	@tools/run $(BUILD)

# Every layer, then the sanitizers, then the static checks; one line at the end.
test: test-deps
	@tools/test-all $(BUILD) $(SANITIZE_BUILD)

# clang-tidy and cppcheck over our own code; a finding fails.
lint: test-deps build
	@tools/lint $(BUILD)

# One layer at a time: the core and raw2bmp, the widgets offscreen, or the
# real program under Xvfb.
test-unit test-widget test-e2e: test-%: test-deps build
	@cd $(BUILD) && ctest --output-on-failure -j $$(nproc) -L '^$*$$'

# The core, raw2bmp, the toolkit and the window again, under AddressSanitizer
# and UBSan, the widgets offscreen.
test-sanitize: deps
	@$(CONFIGURE) -B $(SANITIZE_BUILD) -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug > /dev/null
	@cmake --build $(SANITIZE_BUILD) $(QUIET)
	@cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $$(nproc) -L '^(unit|widget)$$'

# The README's picture of the window, taken by the end-to-end run.
screenshot: test-deps build
	E2E_SCREENSHOT=$(CURDIR)/docs/window.png bash tests/e2e/e2e.sh road $(BUILD)

bench: build
	@tools/install-deps $(BENCH_PACKAGES)
	@$(CONFIGURE) -B $(BUILD) > /dev/null
	@cmake --build $(BUILD) $(QUIET)
	@bench/run $(BUILD)

# An optimised, stripped build of the programs alone, installed under
# $(DESTDIR)$(PREFIX); uninstall removes exactly those files again.
$(RELEASE_BUILD)/build.ninja: | deps
	@$(CONFIGURE) -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null

install uninstall: deps $(RELEASE_BUILD)/build.ninja
	@cmake --build $(RELEASE_BUILD) $(QUIET)
	@tools/$@ $(RELEASE_BUILD) "$(PREFIX)" "$(DESTDIR)"

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(RELEASE_BUILD)

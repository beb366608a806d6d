# SPDX-License-Identifier: MIT
# A thin entry point over CMake. Plain `make` only builds; `make run`,
# `make test` and `make install` each first install the Debian packages they
# need that are missing, then configure, build and go.

BUILD          ?= build
BENCH_BUILD    := build-bench
RELEASE_BUILD  := build-release
PREFIX         ?= /usr/local
DESTDIR        ?=

# The Debian packages each target needs, in three lists: to build the
# programs, to run them, and to test them. Each target installs its own.
BUILD_PACKAGES := g++ make cmake ninja-build pkg-config qt6-base-dev qt6-svg-dev libxcb1-dev libgl-dev
RUN_PACKAGES   := qt6-qpa-plugins qt6-wayland
TEST_PACKAGES  := libgtest-dev fonts-dejavu-core clang-tidy cppcheck desktop-file-utils appstream mandoc \
                  bash-completion binutils xvfb xauth openbox xdotool xclip x11-utils x11-xserver-utils \
                  imagemagick util-linux bsdextrautils python3-pil python3-numpy python3-skimage python3-pywt python3-scipy python3-sklearn weston \
                  dpkg-dev dbus-daemon at-spi2-core python3-gi
BENCH_PACKAGES := libbenchmark-dev bc xvfb heaptrack python3-skimage python3-pywt python3-sklearn python3-imageio \
                  valgrind weston python3-pydicom mricron-data python-drizzle-testdata xplanet-images visp-images-data \
                  inkscape-tutorials marble-data jbigkit-testdata jbigkit-bin libvips-doc invesalius-examples \
                  insighttoolkit5-examples eso-midas-testdata libgtk-3-doc
DEB_PACKAGES   := debhelper dpkg-dev devscripts lintian fakeroot

SHELL         := /bin/bash
.SHELLFLAGS   := -o pipefail -c
CONFIGURE = cmake -S . -G Ninja -Wno-dev --log-level=WARNING
# $(call BUILD_IN,FOLDER [--target ...]): Ninja's progress line on a
# terminal; elsewhere, only what goes wrong.
BUILD_IN = if [ -t 1 ]; then cmake --build $(1); else \
           cmake --build $(1) -- --quiet | { grep -v '^ninja: no work to do\.$$' || true; }; fi

# A build folder that `make` configures itself is the quickest to compile
# (no optimisation); `make test` turns the same folder into its checked build.
# It builds no test, so it needs no test package, but the sample that
# `make run` opens.
QUICK = -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF -DBUILD_SAMPLE=ON

.PHONY: all build run test lint test-unit test-widget test-e2e screenshot bench \
        install uninstall deb clean deps run-deps test-deps

all: build

# `make -s packages-RUN` names a list, for scripts and for other systems.
packages-%:
	@echo $($*_PACKAGES)

deps:
	@tools/install-deps $(BUILD_PACKAGES)

run-deps:
	@tools/install-deps $(BUILD_PACKAGES) $(RUN_PACKAGES)

# The tests run the programs too.
test-deps:
	@tools/install-deps $(BUILD_PACKAGES) $(RUN_PACKAGES) $(TEST_PACKAGES)

$(BUILD)/build.ninja:
	@$(CONFIGURE) -B $(BUILD) $(QUICK) > /dev/null

# Builds only: it installs nothing (`make deps` installs what it needs).
build: $(BUILD)/build.ninja
	@$(call BUILD_IN,$(BUILD))

# Only the two programs and the sample: the window on a display, or the
# command-line converter without one.
run: run-deps
	@$(MAKE) -s $(BUILD)/build.ninja
	@$(call BUILD_IN,$(BUILD) --target raw_to_bmp raw2bmp sample)
	@tools/run $(BUILD)

# One build, with AddressSanitizer and UBSan, warnings as errors, clang-tidy
# and cppcheck as it compiles; then every layer of tests on it; one line at
# the end.
test: test-deps
	@tools/test-all $(BUILD)

# clang-tidy and cppcheck over every source of ours again, changed or not.
lint: test-deps
	@tools/test-all --build-only $(BUILD)
	@tools/lint $(BUILD)

# One layer at a time, on the checked build: the core and raw2bmp, the
# widgets offscreen, or the real program under Xvfb.
test-unit test-widget test-e2e: test-%: test-deps
	@tools/test-all --build-only $(BUILD)
	@cd $(BUILD) && ctest --output-on-failure -j $$(nproc) -L '^$*$$'

# The README's picture of the window, taken by the end-to-end run.
screenshot: test-deps
	@tools/test-all --build-only $(BUILD)
	E2E_SCREENSHOT=$(CURDIR)/docs/window.png bash tests/e2e/e2e.sh convert $(BUILD)

# Benchmarks want optimised code: a build of their own.
bench: deps
	@tools/install-deps $(BENCH_PACKAGES)
	@$(CONFIGURE) -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release > /dev/null
	@$(call BUILD_IN,$(BENCH_BUILD) --target raw2bmp raw_to_bmp make_sample floor measure convert_benchmark \
		minimal_window startup_probe dialog_soak import_dialog_bench frame_step_bench zoom_bench)
	@bench/run $(BENCH_BUILD)

# An optimised, stripped build of the programs alone, installed under
# $(DESTDIR)$(PREFIX). Uninstall builds nothing and installs nothing: it
# removes exactly those files again, and the project's own folders once
# they are empty.
$(RELEASE_BUILD)/build.ninja:
	@$(CONFIGURE) -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null

install: run-deps
	@$(MAKE) -s $(RELEASE_BUILD)/build.ninja
	@$(call BUILD_IN,$(RELEASE_BUILD))
	@tools/install $(RELEASE_BUILD) "$(PREFIX)" "$(DESTDIR)"

uninstall:
	@tools/uninstall "$(PREFIX)" "$(DESTDIR)"

# The two Debian packages, built from the tree into the parent folder, then
# checked by lintian and hardening-check.
deb:
	@tools/install-deps $(DEB_PACKAGES)
	@tools/install-deps --build-deps
	@tools/deb

# Every build folder, and what the package build leaves in the tree
# (`debian/rules clean` removes the latter alone).
DEB_PRODUCTS := obj-*/ debian/.debhelper/ debian/tmp/ debian/raw2bmp/ debian/raw-to-bmp/ debian/files \
                debian/*.substvars debian/*.debhelper debian/*.debhelper.log debian/debhelper-build-stamp

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(RELEASE_BUILD) build-warnings-*/ $(DEB_PRODUCTS)

# The machine's set-up (scripts/setup.sh: Debian's packages through apt-get, the lean libcurl) runs
# with `make setup`, and before a build folder is configured for the first time, since configure
# needs it (scripts/configure.sh): on a fresh machine `make demo` or `make test` alone sets
# everything up. A configured build folder builds without it.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Further CMake arguments, such as -DVANTLE_WARNINGS_AS_ERRORS=ON (as CI builds with). When given,
# they configure the folders of build, test, demo and the arm64 targets again, configured or not.
CMAKE_FLAGS ?=
CONFIGURE := bash scripts/configure.sh

.PHONY: setup build build-arm64 test test-arm64 demo install bench clean

setup:
	@bash scripts/setup.sh

FORCE:
$(BUILD_DIR)/CMakeCache.txt: $(if $(CMAKE_FLAGS),FORCE)
	$(CONFIGURE) $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The acceptance tests run the arm64 provider under qemu-user too: it is built beside the build
# folder (tests/acceptance/CMakeLists.txt names the same place).
test: build build-arm64
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 300

# linux_arm64, cross-built with Debian's aarch64 compiler and arm64 packages
# (cmake/aarch64-linux-gnu.cmake); what is built runs here under qemu-user.
ARM64_BUILD_DIR ?= $(BUILD_DIR)-arm64
ARM64_TOOLCHAIN := $(CURDIR)/cmake/aarch64-linux-gnu.cmake

$(ARM64_BUILD_DIR)/CMakeCache.txt: $(if $(CMAKE_FLAGS),FORCE)
	$(CONFIGURE) $(ARM64_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(ARM64_TOOLCHAIN) $(CMAKE_FLAGS)

# The arm64 provider alone.
build-arm64: $(ARM64_BUILD_DIR)/CMakeCache.txt
	cmake --build $(ARM64_BUILD_DIR) -j $(JOBS) --target terraform-provider-vantle

# The unit and end-to-end suites built for arm64 and run under qemu-aarch64-static (the acceptance
# tests need an arm64 Terraform; `make test` runs the arm64 provider through the amd64 one).
# Left out, for a reason outside our code: qemu-user places the guest's memory in a reservation of
# its own, so a limit on the provider's address space (RLIMIT_AS, which these two tests set to
# just above what the process maps) limits qemu rather than the guest's allocations.
ARM64_EXCLUDED := ^FaultInjectionTest\.(AReadThatCannotGetAThreadEndsInADiagnostic|AnAnswerTooLargeForMemoryEndsOnlyItsOwnRead)$$
test-arm64: $(ARM64_BUILD_DIR)/CMakeCache.txt
	cmake --build $(ARM64_BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(ARM64_BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 600 \
	  -LE acceptance -E '$(ARM64_EXCLUDED)'

# Only what the demo runs: the provider, the fake vantle server and the built-in driver.
demo: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target terraform-provider-vantle fake-vantle-server vantle-demo
	@bash scripts/demo.sh $(BUILD_DIR) $(DEMO_FLAGS)

# The provider's version: the VERSION file, which the build also reads.
PROVIDER_VERSION := $(shell cat VERSION)
# An optimised build of the provider alone, for install and release, as version $(1), in folder
# $(2) with further CMake arguments $(3).
RELEASE_BUILD_DIR ?= build-release
define release_build
	$(CONFIGURE) $(2) -DCMAKE_BUILD_TYPE=Release -DVANTLE_BUILD_TESTS=OFF -DVANTLE_VERSION=$(1) $(3)
	cmake --build $(2) -j $(JOBS) --target terraform-provider-vantle
endef

# Where Terraform looks for a provider installed by hand (a semantic version is required there):
# $(PLUGINS_DIR) or ~/.terraform.d/plugins, see scripts/install.sh.
INSTALL_VERSION ?= $(PROVIDER_VERSION)

.PHONY: release

install:
	$(call release_build,$(INSTALL_VERSION),$(RELEASE_BUILD_DIR))
	PLUGINS_DIR="$(PLUGINS_DIR)" bash scripts/install.sh $(RELEASE_BUILD_DIR)/terraform-provider-vantle $(INSTALL_VERSION)

# Registry-style artifacts in dist/: a zip of the stripped static executable for linux_amd64 and
# one for linux_arm64, the manifest of the protocol versions, their SHA256SUMS and, when
# GPG_FINGERPRINT names a key of the keyring, the SHA256SUMS' detached signature.
release:
	$(call release_build,$(PROVIDER_VERSION),$(RELEASE_BUILD_DIR))
	$(call release_build,$(PROVIDER_VERSION),$(RELEASE_BUILD_DIR)-arm64,-DCMAKE_TOOLCHAIN_FILE=$(ARM64_TOOLCHAIN))
	bash scripts/release.sh $(PROVIDER_VERSION) dist \
	  linux_amd64=$(RELEASE_BUILD_DIR)/terraform-provider-vantle \
	  linux_arm64=$(RELEASE_BUILD_DIR)-arm64/terraform-provider-vantle

clean:
	rm -rf $(BUILD_DIR)

# Fuzzing and sanitizer runs, each in a build directory of its own.
FUZZ_SECONDS ?= 60
FUZZ_BUILD_DIR ?= build-fuzz

.PHONY: fuzz test-asan test-tsan

# libFuzzer targets under ASan+UBSan, built with clang, FUZZ_SECONDS each.
fuzz:
	CC=clang-16 CXX=clang++-16 $(CONFIGURE) $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANTLE_SANITIZE=address -DVANTLE_FUZZ=ON -DVANTLE_BUILD_TESTS=OFF
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzz_targets
	bash fuzz/run.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

# Runs ctest in build directory $(1) (further ctest arguments: $(2)); every process writes its
# sanitizer reports to files there instead of its standard error. Fails when a test failed or any
# report was written, and prints the reports.
define sanitized_ctest
	rm -rf $(1)/sanitizer-reports && mkdir -p $(1)/sanitizer-reports
	status=0; ctest --test-dir $(1) --output-on-failure -j $(JOBS) --timeout 900 $(2) || status=$$?; \
	for report in $(1)/sanitizer-reports/*; do \
	  [ -e "$$report" ] || continue; echo "== $$report"; cat "$$report"; status=1; \
	done; exit $$status
endef
SANITIZER_REPORTS = log_path=$(CURDIR)/$(1)/sanitizer-reports/report

# The tests of the release (its zips, and its executable in a root without libraries) judge the
# static release executables, which no sanitized build is: the sanitizers' runtimes are shared
# libraries, and the arm64 build beside a sanitized one is never made.
SANITIZER_EXCLUDED := ^(ReleaseTest|PortableRootTest)\.

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, leaks checked.
test-asan: export ASAN_OPTIONS = detect_leaks=1:detect_stack_use_after_return=1:$(call SANITIZER_REPORTS,build-asan)
test-asan: export UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1:$(call SANITIZER_REPORTS,build-asan)
test-asan:
	$(CONFIGURE) build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTLE_SANITIZE=address
	cmake --build build-asan -j $(JOBS)
	$(call sanitized_ctest,build-asan,-E '$(SANITIZER_EXCLUDED)')

# DistributionTest runs the provider as installed, stripped: its reports name no function, so the
# suppressions below (which go by function name) cannot match the gRPC hand-offs they are for.
TSAN_EXCLUDED := $(SANITIZER_EXCLUDED)|^DistributionTest\.

# The whole suite under ThreadSanitizer. Debian's gRPC, protobuf and abseil are not instrumented:
# their own accesses are ignored, and reports that go through their code are suppressed (see the
# suppressions file for why); races in our code between our threads still fail the run.
test-tsan: export TSAN_OPTIONS = ignore_noninstrumented_modules=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan-suppressions.txt:$(call SANITIZER_REPORTS,build-tsan)
test-tsan:
	$(CONFIGURE) build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTLE_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	$(call sanitized_ctest,build-tsan,-E '$(TSAN_EXCLUDED)')

# Benchmarks: an optimised build of its own, every figure against loopback fake servers, one table.
BENCH_BUILD_DIR ?= build-bench
BENCH_JOBS ?= 2

bench:
	$(CONFIGURE) $(BENCH_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DVANTLE_BUILD_BENCH=ON
	cmake --build $(BENCH_BUILD_DIR) -j $(BENCH_JOBS) --target terraform-provider-vantle bench_programs
	bash bench/run.sh $(BENCH_BUILD_DIR)

# Differential run: our JSON reader, URL code, form encoder and quoting against Go's standard
# library (Debian's golang-go, installed here and not by `make test`), DIFF_SECONDS of mutations.
DIFF_SECONDS ?= 60
DIFF_BUILD_DIR ?= build-differential

.PHONY: differential

differential:
	$(CONFIGURE) $(DIFF_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTLE_BUILD_TESTS=OFF \
	  -DVANTLE_BUILD_DIFFERENTIAL=ON
	cmake --build $(DIFF_BUILD_DIR) -j $(JOBS) --target differential_driver
	bash tests/differential/run.sh $(DIFF_BUILD_DIR) $(DIFF_SECONDS)

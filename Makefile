# Front door: `make demo` and `make test` work on a fresh machine.
BUILD_DIR ?= build
SANITIZE ?=
JOBS ?= $(shell nproc)
# The real-host suites spend most of their time waiting (on the provider's
# polls and the hosts' own start-up), so more of them run at once than
# there are cores.
TEST_JOBS ?= $(shell n=$(JOBS); [ $$n -lt 4 ] && n=4; echo $$n)
# Where `make install` puts the provider: the local mirror directory that
# Terraform and OpenTofu search without being told.
PLUGIN_DIR ?= $(HOME)/.terraform.d/plugins

.PHONY: all deps configure build test demo install dist zelt-api docs clean sanitize sanitize-build configure-address fuzz bench

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DZELT_SANITIZE=$(SANITIZE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(TEST_JOBS)

# Builds only what the demo runs (the provider and the simulator), not the
# tests and benchmarks.
demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target demo-binaries
	@BUILD_DIR=$(BUILD_DIR) scripts/demo

install: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target terraform-provider-zelt
	@scripts/install-provider $(BUILD_DIR)/terraform-provider-zelt $(PLUGIN_DIR)

# The release archives (linux_amd64 and linux_arm64), their checksums and
# the registry manifest in $(BUILD_DIR)/dist; the checksums signed with
# GPG_KEY (a key of the GnuPG keyring, from the command line or the
# environment) when one is given.
GPG_KEY ?=
dist: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target dist
	@scripts/dist sign $(BUILD_DIR)/dist "$(GPG_KEY)"

# The API's command-line client, which asks for consumer keys
# (README.md, "Getting a consumer key"): $(BUILD_DIR)/zelt-api.
zelt-api: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target zelt-api

# Regenerates the generated parts of the pages in docs/ from the schema and
# examples/ (ctest's docs_check fails while one is stale).
docs: configure
	@cmake --build $(BUILD_DIR) --target zelt-docs -j $(JOBS)
	@$(BUILD_DIR)/zelt-docs write docs README.md

# Speed and memory against the Go peer and the API's limit: one table, also
# in $(BUILD_DIR)/bench-table.md (see docs/performance.md).
bench: deps
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) scripts/bench

# The unit, protocol and simulator suites under ThreadSanitizer (g++) and
# under AddressSanitizer with UndefinedBehaviorSanitizer (clang: so CI builds
# with both compilers). The clang tree also builds the fuzz targets, whose
# short smoke runs are part of its suite. The real-host suites are left
# out: the hosts are not instrumented and only drive the same code.
THREAD_TREE = $(BUILD_DIR)-thread
ADDRESS_TREE = $(BUILD_DIR)-address
FUZZ_SECONDS ?= 60

sanitize: sanitize-build
	@echo "==> thread sanitizer (g++)"
	@ctest --test-dir $(THREAD_TREE) -E '^host_' --output-on-failure -j $(JOBS)
	@echo "==> address and undefined-behaviour sanitizers (clang), with the fuzz smoke runs"
	@ctest --test-dir $(ADDRESS_TREE) -E '^host_' --output-on-failure -j $(JOBS)

# Both sanitizer trees built, nothing run: CI builds them while the
# real-host suites of `make test` mostly wait (.ci/run).
sanitize-build: deps
	@cmake -S . -B $(THREAD_TREE) -G Ninja -DZELT_SANITIZE=thread >/dev/null
	@cmake --build $(THREAD_TREE) -j $(JOBS)
	@$(MAKE) --no-print-directory configure-address
	@cmake --build $(ADDRESS_TREE) -j $(JOBS)

# A tree an earlier g++ configuration left is started afresh: CMake cannot
# switch the compiler of an existing tree.
configure-address: deps
	@grep -qs '^CMAKE_CXX_COMPILER:.*clang' $(ADDRESS_TREE)/CMakeCache.txt || rm -rf $(ADDRESS_TREE)
	@cmake -S . -B $(ADDRESS_TREE) -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DZELT_SANITIZE=address -DZELT_FUZZ=ON >/dev/null

# Every fuzz target for FUZZ_SECONDS (60 by default), in the clang tree.
fuzz: configure-address
	@cmake --build $(ADDRESS_TREE) -j $(JOBS) --target fuzz_targets
	@scripts/fuzz $(ADDRESS_TREE) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR)

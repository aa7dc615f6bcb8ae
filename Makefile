# Front door: `make demo` and `make test` work on a fresh machine.
BUILD_DIR ?= build
SANITIZE ?=
JOBS ?= $(shell nproc)
# Where `make install` puts the provider: the local mirror directory that
# Terraform and OpenTofu search without being told.
PLUGIN_DIR ?= $(HOME)/.terraform.d/plugins

.PHONY: all deps configure build test demo install dist docs clean sanitize bench

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DZELT_SANITIZE=$(SANITIZE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Builds only what the demo runs (the provider and the simulator), not the
# tests and benchmarks.
demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target demo-binaries
	@BUILD_DIR=$(BUILD_DIR) scripts/demo

install: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target terraform-provider-zelt
	@scripts/install-provider $(BUILD_DIR)/terraform-provider-zelt $(PLUGIN_DIR)

# The release archive, its checksums and the registry manifest in $(BUILD_DIR)/dist.
dist: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target dist

# Regenerates the attribute lists of the pages in docs/ from the schema
# (ctest's docs_check fails while one is stale).
docs: configure
	@cmake --build $(BUILD_DIR) --target zelt-docs -j $(JOBS)
	@$(BUILD_DIR)/zelt-docs write docs

# Speed and memory against the Go peer and the API's limit: one table, also
# in $(BUILD_DIR)/bench-table.md (see docs/performance.md).
bench: deps
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) scripts/bench

# The unit, protocol and simulator suites under ThreadSanitizer and under
# AddressSanitizer with UndefinedBehaviorSanitizer (the real-host suites are
# left out: the hosts are not instrumented and only drive the same code).
sanitize: deps
	@set -e; for s in thread address; do \
	  echo "==> $$s sanitizer"; \
	  cmake -S . -B $(BUILD_DIR)-$$s -G Ninja -DZELT_SANITIZE=$$s >/dev/null; \
	  cmake --build $(BUILD_DIR)-$$s -j $(JOBS); \
	  ctest --test-dir $(BUILD_DIR)-$$s -E '^host_' --output-on-failure -j $(JOBS); \
	done

clean:
	rm -rf $(BUILD_DIR)

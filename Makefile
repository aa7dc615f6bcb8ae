# Front door: `make demo` and `make test` work on a fresh machine.
BUILD_DIR ?= build
SANITIZE ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test demo clean sanitize

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DZELT_SANITIZE=$(SANITIZE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo

clean:
	rm -rf $(BUILD_DIR)

# Pixmora: `make run` builds and starts the application, `make test` runs every test tier.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: run test deps ui native build test-native test-ui test-e2e bench clean

run: build
	./$(BUILD_DIR)/pixmora

test: build
	$(MAKE) test-native test-ui test-e2e

deps:
	./tools/install-deps.sh

ui: deps
	cd ui && npm run build

native: ui
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

build: native

test-native:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-ui:
	cd ui && npm test

test-e2e:
	./tests/e2e/run.sh $(BUILD_DIR)

bench: build
	./bench/run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) ui/dist

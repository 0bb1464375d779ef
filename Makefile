# Pixmora: `make run` builds and starts the application, `make test` runs every test tier.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: run test deps ui native build test-native test-ui test-e2e test-mcp bench clean install-desktop

run: build
	./$(BUILD_DIR)/pixmora

test: build
	$(MAKE) test-native test-ui test-mcp test-e2e

# Every step below runs only when its inputs changed, so `make run` with nothing
# changed starts the application at once.
DEPS_STAMP := $(BUILD_DIR)/.deps-installed
NPM_STAMP := ui/node_modules/.pixmora-lock-stamp
UI_OUTPUT := ui/dist/index.html
UI_INPUTS := $(shell find ui/src ui/build ui/public -type f 2>/dev/null) ui/index.html ui/vite.config.ts \
  ui/package.json ui/package-lock.json $(wildcard ui/tsconfig*.json) tools/glyph_tables.py

deps:
	./tools/install-deps.sh
	@mkdir -p $(BUILD_DIR) && touch $(DEPS_STAMP)

$(DEPS_STAMP) $(NPM_STAMP) &: tools/install-deps.sh ui/package-lock.json
	./tools/install-deps.sh
	@mkdir -p $(BUILD_DIR) && touch $(DEPS_STAMP) $(NPM_STAMP)

$(UI_OUTPUT): $(DEPS_STAMP) $(NPM_STAMP) $(UI_INPUTS)
	cd ui && npm run build

ui: $(UI_OUTPUT)

native: ui
	@test -f $(BUILD_DIR)/build.ninja || cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

build: native

test-native:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-ui:
	cd ui && npm test

test-e2e:
	./tests/e2e/run.sh $(BUILD_DIR)

# A real MCP client against the MCP host, over HTTP and through pixmora-helper.
test-mcp:
	PIXMORA_BUILD_DIR=$(BUILD_DIR) node --test tests/mcp/

bench: build
	./bench/run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) ui/dist

# Registers this build for "pixmora:" links and opened files in the desktop session.
install-desktop: build
	mkdir -p $(HOME)/.local/share/applications $(HOME)/.local/share/icons/hicolor/128x128/apps
	sed 's|@BINARY@|$(abspath $(BUILD_DIR))/pixmora|' data/se.quarn.pixmora.desktop.in > $(HOME)/.local/share/applications/se.quarn.pixmora.desktop
	cp icons/128x128.png $(HOME)/.local/share/icons/hicolor/128x128/apps/se.quarn.pixmora.png
	-update-desktop-database $(HOME)/.local/share/applications

# Quorvantile: one entry point for setting up, building, testing and running.
#   make test            install what is missing, build everything, run every test
#   make run FILE=a.csv  build and open the editor window on a file
#   make bench           build and print the benchmark figures
#   make package         build the Debian package into build/native/package
# Each step does nothing when its inputs have not changed.

BUILD      := build
NATIVE     := $(BUILD)/native
WASM       := $(BUILD)/wasm
HOST_EXE   := $(NATIVE)/host/quorvantile
# Debian's emcc needs Debian's acorn on Node's module path.
export NODE_PATH := /usr/share/nodejs
# Where ccache is installed, builds in several work trees of this repository
# share compiled objects (paths are taken relative to each tree).
CCACHE     := $(shell command -v ccache 2>/dev/null)
export CCACHE_BASEDIR := $(CURDIR)
LAUNCHER   := $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
MAKEFLAGS += --no-print-directory

.PHONY: all deps apt npm re2 wasm page native package test test-native test-node test-fuzz fuzz typecheck run bench clean

all: native

deps: apt npm re2

apt:
	@tools/install-deps.sh

# RE2's sources, the pattern engine the core is built with (Debian's, pinned).
RE2_DIR    := $(BUILD)/re2/re2-2022-06-01
re2: $(RE2_DIR)/.ready

$(RE2_DIR)/.ready: tools/fetch-re2.sh | apt
	@tools/fetch-re2.sh

npm: node_modules/.package-lock.json

node_modules/.package-lock.json: package-lock.json | apt
	npm ci --no-audit --no-fund

wasm: deps
	@test -f $(WASM)/CMakeCache.txt || emcmake cmake -S . -B $(WASM) -DCMAKE_BUILD_TYPE=Release
	@cmake --build $(WASM) -j2

page: wasm
	@node tools/build-page.mjs --tests

native: page
	@test -f $(NATIVE)/CMakeCache.txt || cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release $(LAUNCHER)
	@cmake --build $(NATIVE) -j2

package: native
	@cmake --build $(NATIVE) --target package

test: native
	$(MAKE) typecheck test-fuzz test-native test-node

typecheck:
	node_modules/.bin/tsc --noEmit -p tsconfig.json

test-native:
	cd $(NATIVE) && ctest --output-on-failure

test-node:
	node --test $$(find $(BUILD)/node -name '*.test.mjs' | sort)

# The indexer's fuzz target (clang's libFuzzer with AddressSanitizer). The test
# run fuzzes briefly; `make fuzz FUZZ_SECONDS=3600` fuzzes for longer.
FUZZ       := $(BUILD)/fuzz
FUZZ_SECONDS ?= 20
INDEX_FUZZ_SOURCES := core/fuzz/index_fuzz.cpp $(wildcard core/csv/*.cpp) core/encoding/decode.cpp core/encoding/jis_index.cpp

$(FUZZ)/index_fuzz: $(INDEX_FUZZ_SOURCES) $(wildcard core/csv/*.h) core/encoding/decode.h core/encoding/jis_index.h core/bytes.h | apt
	@mkdir -p $(FUZZ)
	clang++-14 -std=c++20 -O1 -g -pthread -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -Icore -o $@ $(INDEX_FUZZ_SOURCES)

# The history's fuzz target: random documents under random edits, undo, redo
# and saves (core/fuzz/history_property.h). The core links RE2, built once
# into an archive of its own.
HISTORY_FUZZ_SOURCES := core/fuzz/history_fuzz.cpp $(wildcard core/csv/*.cpp core/encoding/*.cpp core/text/*.cpp core/document/*.cpp)
FUZZ_RE2_OBJECTS := $(addprefix $(FUZZ)/re2/,$(addsuffix .o,bitstate compile dfa nfa onepass parse perl_groups prog re2 \
  regexp simplify stringpiece tostring unicode_casefold unicode_groups rune strutil))

$(FUZZ)/re2/%.o: $(RE2_DIR)/.ready core/re2_logging/util/logging.h
	@mkdir -p $(FUZZ)/re2
	clang++-14 -std=c++20 -O1 -g -w -fsanitize=address,undefined -Icore/re2_logging -I$(RE2_DIR) -c -o $@ \
	  $(firstword $(wildcard $(RE2_DIR)/re2/$*.cc $(RE2_DIR)/util/$*.cc))

$(FUZZ)/libre2.a: $(FUZZ_RE2_OBJECTS)
	@rm -f $@
	ar rcs $@ $^

$(FUZZ)/history_fuzz: $(HISTORY_FUZZ_SOURCES) $(wildcard core/fuzz/*.h core/csv/*.h core/encoding/*.h core/text/*.h core/document/*.h) core/bytes.h $(FUZZ)/libre2.a | apt
	@mkdir -p $(FUZZ)
	clang++-14 -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -Icore -isystem core/re2_logging -isystem $(RE2_DIR) \
	  -o $@ $(HISTORY_FUZZ_SOURCES) $(FUZZ)/libre2.a -pthread

test-fuzz fuzz: $(FUZZ)/index_fuzz $(FUZZ)/history_fuzz
	@mkdir -p $(FUZZ)/index_corpus $(FUZZ)/history_corpus
	$(FUZZ)/index_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 \
	  -dict=core/fuzz/index.dict $(FUZZ)/index_corpus core/fuzz/index_seeds
	$(FUZZ)/history_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=512 -print_final_stats=1 \
	  $(FUZZ)/history_corpus

run: native
	@tools/run.sh $(HOST_EXE) "$(FILE)"

bench: native
	@tools/bench.sh

clean:
	rm -rf $(BUILD)

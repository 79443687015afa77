# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
DEMO_DIR  ?= demo
JOBS      ?= $(shell nproc)

.PHONY: run test build deps demo clean

deps:
	scripts/bootstrap.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	scripts/make-demo.sh $(BUILD_DIR) $(DEMO_DIR)

run: demo
	cd $(DEMO_DIR) && exec $(abspath $(BUILD_DIR))/app/vimoview

# Peers that the tests compare against, the fuzzing toolchain, and CUPS with its PDF printer
# (the printing tests set up a queue of their own).
TEST_PACKAGES = imagemagick python3-pil libjpeg-turbo-progs clang-14 libclang-rt-14-dev poppler-utils \
                cups printer-driver-cups-pdf

test: build
	scripts/bootstrap.sh $(TEST_PACKAGES)
	scripts/fuzz.sh 5
	scripts/asan-tests.sh
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)

# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
DEMO_DIR  ?= demo
JOBS      ?= $(shell nproc)

.PHONY: run test build deps demo deb clean

deps:
	scripts/bootstrap.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	scripts/make-demo.sh $(BUILD_DIR) $(DEMO_DIR)

run: demo
	cd $(DEMO_DIR) && exec $(abspath $(BUILD_DIR))/app/vimoview

# Peers that the tests compare against (WebP and HEIF tools among them), the fuzzing toolchain, the source formatter, CUPS with
# its PDF printer (the printing tests set up a queue of their own), and the checkers of the
# desktop entry, the metainfo and the man pages with the desktop's MIME database, and the
# PostgreSQL server that the store tests start for themselves.
TEST_PACKAGES = imagemagick python3-pil libjpeg-turbo-progs clang-14 libclang-rt-14-dev \
                clang-format-14 poppler-utils webp libheif-examples \
                cups printer-driver-cups-pdf desktop-file-utils appstream man-db shared-mime-info \
                postgresql-15

test: build
	scripts/bootstrap.sh $(TEST_PACKAGES)
	scripts/fuzz.sh 5
	scripts/asan-tests.sh
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The Debian package, left in the build folder: sudo apt-get install ./$(BUILD_DIR)/vimo_*.deb
deb: build
	cd $(BUILD_DIR) && cpack -G DEB
	@ls -1 $(abspath $(BUILD_DIR))/vimo_*.deb

clean:
	rm -rf $(BUILD_DIR)

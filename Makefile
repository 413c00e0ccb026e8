# Two commands for a fresh Debian 12 machine:
#   make run   installs what is missing, builds, runs the program with the virtual devices
#   make test  installs what is missing, builds, runs every test (also under ASan/UBSan), and the
#              threaded suites under ThreadSanitizer
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
# The suites whose code runs on several threads (SDK core, frame grabber with
# the clean-frame stress, concurrent exports, the GStreamer preview and its
# lifecycle, the verification cycle, face identification through the staged
# SDK): only these are built and run under ThreadSanitizer.
TSAN_TESTS := sdk_core_tests sdk_grabber_tests sdk_concurrency_tests gst_logic_tests \
              gst_preview_tests gst_lifecycle_tests verify_cycle_tests sdk_face_identify_tests
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: run test deps build build-asan build-tsan test-tsan clean package

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(BUILD_ASAN)/build.ninja:
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON -DZQ_BUILD_BENCH=OFF

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS)

$(BUILD_TSAN)/build.ninja:
	cmake -S . -B $(BUILD_TSAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_TSAN=ON -DZQ_BUILD_BENCH=OFF

build-tsan: deps $(BUILD_TSAN)/build.ninja
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target $(TSAN_TESTS)

# GLib's locks are futexes ThreadSanitizer does not see: races whose top frame
# is inside GLib, GStreamer or X are theirs (tests/tsan.supp), and so are the
# accesses of libc calls those uninstrumented libraries make (free, memcpy,
# strlen: ignore_noninstrumented_modules); ours still show. Data our code
# hands to a streaming thread is marked for it (tsan_handoff.h).
test-tsan: build-tsan
	@cd $(BUILD_TSAN) && for t in $(TSAN_TESTS); do \
	  echo "== $$t (ThreadSanitizer)"; \
	  ZQ_STAGE_DIR=$(CURDIR)/$(BUILD_TSAN)/stage \
	  TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	    ./tests/$$t --gtest_brief=1 || exit 1; \
	done

run: build
	scripts/run-demo $(BUILD)/stage

test: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE no-sanitize
	$(MAKE) test-tsan

# Debian packages into $(BUILD)/packages (CPack): builds only what they ship,
# then lints them when lintian is there (errors fail the target).
package: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target zq_packaged
	rm -f $(BUILD)/packages/*.deb
	cd $(BUILD) && cpack -G DEB
	@if command -v lintian >/dev/null; then \
	  lintian --fail-on error $(BUILD)/packages/*.deb; \
	else echo "package: lintian not installed, packages not checked"; fi

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN)

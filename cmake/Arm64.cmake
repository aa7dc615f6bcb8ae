# linux_arm64 beside linux_amd64: a second build tree inside this one
# (build/linux_arm64), cross-compiled with Debian's aarch64 compilers against
# the arm64 libraries installed beside the amd64 ones (scripts/install-deps).
# It builds the static release binary and a sample of the unit suites,
# which ctest runs here under qemu-user-static (arm64_unit_tests); the
# release tests drive the binary through a real host the same way.
#
# The sample is the suites that need no simulator: those cover the code
# every platform shares down to the plugin handshake, while the type suites
# would add most of the cross-compile time (they link the simulator too)
# for code that differs between platforms only where these already run.
# Off where only linux_amd64 is wanted (the second tree of the
# reproducibility test, which compares that platform's bytes).
option(ZELT_ARM64 "Cross-build linux_arm64 beside linux_amd64" ON)
if(NOT ZELT_ARM64)
  message(STATUS "linux_arm64: ZELT_ARM64=OFF; skipped")
  return()
endif()
find_program(ZELT_CROSS_CXX aarch64-linux-gnu-g++)
find_program(ZELT_QEMU_AARCH64 qemu-aarch64-static)
if(NOT ZELT_CROSS_CXX OR NOT ZELT_QEMU_AARCH64)
  message(STATUS "linux_arm64: no aarch64-linux-gnu-g++ or qemu-aarch64-static (scripts/install-deps); skipped")
  return()
endif()

set(ZELT_ARM64_TREE ${CMAKE_BINARY_DIR}/linux_arm64)
set(ZELT_ARM64_BINARY ${ZELT_ARM64_TREE}/release/terraform-provider-zelt)
set(ZELT_ARM64_UNIT_TESTS base_test apiclient_test framework_test server_codec_test server_process_test
    server_protocol_test zelt_provider_test)
option(ZELT_ARM64_SUITES "Cross-build and run the arm64 sample of the unit suites" ON)
if(NOT ZELT_ARM64_SUITES)
  set(ZELT_ARM64_UNIT_TESTS)
endif()
# The cross build gets its own share of the cores next to this tree's jobs.
set(ZELT_CROSS_JOBS 2 CACHE STRING "Parallel jobs of the linux_arm64 cross build")

string(REPLACE ";" "|" ZELT_ARM64_UNIT_TESTS_REGEX "${ZELT_ARM64_UNIT_TESTS}")

# Always run: the inner tree's own ninja decides what is out of date (and
# re-runs its configuration when a CMake file changes).
add_custom_target(zelt_arm64 ALL
  COMMAND sh -c "test -f '${ZELT_ARM64_TREE}/build.ninja' || '${CMAKE_COMMAND}' -S '${CMAKE_SOURCE_DIR}' \
-B '${ZELT_ARM64_TREE}' -G Ninja -DCMAKE_TOOLCHAIN_FILE='${CMAKE_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake' \
-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} > '${ZELT_ARM64_TREE}-configure.log'"
  COMMAND ${CMAKE_COMMAND} --build ${ZELT_ARM64_TREE} -j ${ZELT_CROSS_JOBS} --target terraform-provider-zelt-release ${ZELT_ARM64_UNIT_TESTS}
  BYPRODUCTS ${ZELT_ARM64_BINARY}
  COMMENT "Cross-building linux_arm64 (release binary and unit suites) in ${ZELT_ARM64_TREE}"
  VERBATIM)
# After this tree's release binary, so that a fresh machine builds each
# minimal libcurl in turn rather than both at once.
add_dependencies(zelt_arm64 terraform-provider-zelt-release)

if(ZELT_ARM64_SUITES)
  add_test(NAME arm64_unit_tests
    COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${ZELT_ARM64_TREE} --output-on-failure
            -R "^(${ZELT_ARM64_UNIT_TESTS_REGEX})$")
  set_tests_properties(arm64_unit_tests PROPERTIES TIMEOUT 1200)
endif()

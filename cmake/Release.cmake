# The release binary: the same objects as build/terraform-provider-zelt,
# linked fully statically (C library included) against the static archives
# of gRPC, protobuf, abseil, RE2, c-ares, OpenSSL, nghttp2 and zlib, and a
# minimal libcurl built from Debian's source (scripts/ensure-static-curl:
# Debian's own libcurl.a needs Kerberos, LDAP, SASL and more, some only as
# shared objects). The result has no dynamic dependency at all, so it runs
# on any Linux kernel of its architecture, whatever the C library there.
# libcurl resolves names with c-ares, never through the C library's NSS
# modules, which a static binary cannot load safely (the linker's warnings
# about getaddrinfo and friends name calls the provider does not make on
# that path: OpenSSL's and c-ares' own, and the home directory's lookup
# when HOME is unset, which /etc/passwd answers first).
# `make dist` packs it (scripts/dist).
#
# Built in the normal tree (the test of the archive runs in `make test`)
# and in the cross tree for arm64 (cmake/Arm64.cmake); left out of
# sanitizer trees, whose objects are instrumented.

if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  set(ZELT_PLATFORM linux_arm64)
  set(ZELT_ARCH arm64)
else()
  set(ZELT_PLATFORM linux_amd64)
  set(ZELT_ARCH amd64)
endif()

set(ZELT_STATIC_ARCHIVES
  # gRPC and what it is made of
  grpc++ grpc gpr upb address_sorting cares re2 protobuf-lite
  # curl's HTTP/2 and TLS (also gRPC's), and gRPC's compression
  nghttp2 ssl crypto z)

set(ZELT_RELEASE_LINK)
foreach(name ${ZELT_STATIC_ARCHIVES})
  find_library(ZELT_STATIC_${name} NAMES lib${name}.a)
  if(NOT ZELT_STATIC_${name})
    message(STATUS "Release binary: no lib${name}.a (scripts/install-deps installs it); target skipped")
    return()
  endif()
  list(APPEND ZELT_RELEASE_LINK ${ZELT_STATIC_${name}})
endforeach()
get_filename_component(ZELT_ARCHIVE_DIR ${ZELT_STATIC_grpc} DIRECTORY)
file(GLOB ZELT_ABSL_ARCHIVES ${ZELT_ARCHIVE_DIR}/libabsl_*.a)
# Sorted, so that the link order (and so the binary) does not depend on
# the order the directory lists them in.
list(SORT ZELT_ABSL_ARCHIVES)
list(APPEND ZELT_RELEASE_LINK ${ZELT_ABSL_ARCHIVES})

# The minimal libcurl: built once per machine into the user's cache, at
# build time (the first build of a fresh machine waits for it).
execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/ensure-static-curl ${ZELT_ARCH} --print-prefix
  OUTPUT_VARIABLE ZELT_STATIC_CURL_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE ZELT_STATIC_CURL_RESULT)
if(NOT ZELT_STATIC_CURL_RESULT EQUAL 0)
  message(STATUS "Release binary: scripts/ensure-static-curl cannot run here; target skipped")
  return()
endif()
set(ZELT_STATIC_CURL ${ZELT_STATIC_CURL_PREFIX}/lib/libcurl.a)
# A new recipe is a new cache entry, which the link must then name.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/scripts/ensure-static-curl ${CMAKE_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake)
add_custom_command(OUTPUT ${ZELT_STATIC_CURL}
  COMMAND ${CMAKE_COMMAND} -E env JOBS=4 ${CMAKE_SOURCE_DIR}/scripts/ensure-static-curl ${ZELT_ARCH} > /dev/null
  COMMENT "Minimal static libcurl for ${ZELT_ARCH} (built once per machine)")
add_custom_target(zelt_static_curl DEPENDS ${ZELT_STATIC_CURL})

# Our own libraries, by file: linked as targets they would bring the shared
# system libraries along.
set(ZELT_RELEASE_OWN zelt_provider zelt_framework_server zelt_framework_codec zelt_framework_proto zelt_framework
    zelt_apiclient zelt_base)
set(ZELT_RELEASE_OWN_FILES)
foreach(target ${ZELT_RELEASE_OWN})
  list(APPEND ZELT_RELEASE_OWN_FILES $<TARGET_FILE:${target}>)
endforeach()

add_executable(terraform-provider-zelt-release $<TARGET_OBJECTS:zelt_main>)
add_dependencies(terraform-provider-zelt-release ${ZELT_RELEASE_OWN} zelt_static_curl)
set_target_properties(terraform-provider-zelt-release PROPERTIES
  OUTPUT_NAME terraform-provider-zelt
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/release
  LINK_DEPENDS ${ZELT_STATIC_CURL})
# One group: the archives refer to each other in every direction.
target_link_libraries(terraform-provider-zelt-release PRIVATE
  -Wl,--start-group ${ZELT_RELEASE_OWN_FILES} ${ZELT_STATIC_CURL} ${ZELT_RELEASE_LINK} -Wl,--end-group)
# Not position-independent, as Go links the other providers: a PIE of this
# size carries 56 000 relocations that the loader applies at every start,
# copying 650 KiB of pointer tables into private memory first (about 1 ms
# and as much resident memory). No build id: it would only repeat the
# checksum the release publishes.
target_link_options(terraform-provider-zelt-release PRIVATE -static -s -no-pie -Wl,--build-id=none
  # What the linker took from where: scripts/dist lists those libraries
  # and their licences in the archive's notices.
  -Wl,-Map=$<TARGET_FILE:terraform-provider-zelt-release>.map)

# build/dist/: the zip of each platform built here, their checksums and the
# registry manifest, packed again whenever a binary changes. The normal tree
# packs linux_amd64 and, where the cross tree is built, linux_arm64 beside it.
set(ZELT_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(ZELT_DIST_ZIP ${ZELT_DIST_DIR}/terraform-provider-zelt_${PROJECT_VERSION}_${ZELT_PLATFORM}.zip)
# The cross tree builds only its binary; this tree packs both.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
set(ZELT_DIST_BINARIES $<TARGET_FILE:terraform-provider-zelt-release>)
set(ZELT_DIST_DEPENDS terraform-provider-zelt-release)
set(ZELT_DIST_ZIPS ${ZELT_DIST_ZIP})
include(${CMAKE_CURRENT_LIST_DIR}/Arm64.cmake)
if(TARGET zelt_arm64)
  list(APPEND ZELT_DIST_BINARIES ${ZELT_ARM64_BINARY})
  list(APPEND ZELT_DIST_DEPENDS zelt_arm64 ${ZELT_ARM64_BINARY})
  set(ZELT_DIST_ZIP_ARM64 ${ZELT_DIST_DIR}/terraform-provider-zelt_${PROJECT_VERSION}_linux_arm64.zip)
  list(APPEND ZELT_DIST_ZIPS ${ZELT_DIST_ZIP_ARM64})
endif()
add_custom_command(OUTPUT ${ZELT_DIST_ZIPS}
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/dist pack ${ZELT_DIST_DIR} ${ZELT_DIST_BINARIES}
  DEPENDS ${ZELT_DIST_DEPENDS} ${CMAKE_SOURCE_DIR}/scripts/dist ${CMAKE_SOURCE_DIR}/VERSION
          ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Packing the release archives into ${ZELT_DIST_DIR}")
add_custom_target(dist ALL DEPENDS ${ZELT_DIST_ZIPS})

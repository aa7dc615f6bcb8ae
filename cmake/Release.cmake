# The release binary: the same objects as build/terraform-provider-zelt,
# linked against the static archives of gRPC, protobuf, abseil, RE2, curl,
# OpenSSL and the libraries curl brings along, so that it runs on machines
# that have none of them. It depends dynamically only on the C library and
# on the few libraries that have no static archive in Debian (Kerberos'
# GSS-API, needed by curl, p11-kit, needed by GnuTLS, and Cyrus SASL, needed
# by curl's LDAP); those ship inside
# the release archive beside the binary, found through a run path of
# $ORIGIN. `make dist` packs it (scripts/dist).
#
# Built in the normal tree (the test of the archive runs in `make test`);
# left out of sanitizer trees, whose objects are instrumented.

set(ZELT_STATIC_ARCHIVES
  # gRPC and what it is made of
  grpc++ grpc gpr upb address_sorting cares re2 protobuf-lite
  # curl and its protocols, compression and IDN support
  curl nghttp2 ssh2 rtmp psl idn2 unistring ldap lber zstd brotlidec brotlicommon
  # TLS, for gRPC, curl, libssh2 (OpenSSL) and librtmp, libldap (GnuTLS)
  ssl crypto gnutls hogweed nettle gmp tasn1
  z)
# Resolved against the shared library, which scripts/dist copies beside the
# binary: Kerberos and p11-kit have no static archive in Debian, and
# libsasl2's has its database plugins built in, which would drag in
# SQLite, MySQL and PostgreSQL clients.
set(ZELT_SHIPPED_LIBRARIES gssapi_krb5 p11-kit sasl2)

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
list(APPEND ZELT_RELEASE_LINK ${ZELT_ABSL_ARCHIVES})

# Our own libraries, by file: linked as targets they would bring the shared
# system libraries along.
set(ZELT_RELEASE_OWN zelt_provider zelt_framework_server zelt_framework_codec zelt_framework_proto zelt_framework
    zelt_apiclient zelt_base)
set(ZELT_RELEASE_OWN_FILES)
foreach(target ${ZELT_RELEASE_OWN})
  list(APPEND ZELT_RELEASE_OWN_FILES $<TARGET_FILE:${target}>)
endforeach()

add_executable(terraform-provider-zelt-release $<TARGET_OBJECTS:zelt_main>)
add_dependencies(terraform-provider-zelt-release ${ZELT_RELEASE_OWN})
set_target_properties(terraform-provider-zelt-release PROPERTIES
  OUTPUT_NAME terraform-provider-zelt
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/release)
# One group: the archives refer to each other in every direction.
target_link_libraries(terraform-provider-zelt-release PRIVATE
  -Wl,--start-group ${ZELT_RELEASE_OWN_FILES} ${ZELT_RELEASE_LINK} -Wl,--end-group
  ${ZELT_SHIPPED_LIBRARIES} Threads::Threads dl m rt)
# Not position-independent, as Go links the other providers: a PIE of this
# size carries 56 000 relocations that the loader applies at every start,
# copying 650 KiB of pointer tables into private memory first (about 1 ms
# and as much resident memory).
target_link_options(terraform-provider-zelt-release PRIVATE
  -static-libstdc++ -static-libgcc -s -no-pie -Wl,--as-needed
  # DT_RPATH rather than DT_RUNPATH: it also serves the shipped libraries'
  # own dependencies on each other.
  -Wl,--disable-new-dtags)
set_target_properties(terraform-provider-zelt-release PROPERTIES BUILD_RPATH "\$ORIGIN")

# build/dist/: the zip, its checksums and the registry manifest, packed
# again whenever the binary changes.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  set(ZELT_PLATFORM linux_arm64)
else()
  set(ZELT_PLATFORM linux_amd64)
endif()
set(ZELT_DIST_ZIP ${CMAKE_BINARY_DIR}/dist/terraform-provider-zelt_${PROJECT_VERSION}_${ZELT_PLATFORM}.zip)
add_custom_command(OUTPUT ${ZELT_DIST_ZIP}
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/dist $<TARGET_FILE:terraform-provider-zelt-release> ${CMAKE_BINARY_DIR}/dist
  DEPENDS terraform-provider-zelt-release ${CMAKE_SOURCE_DIR}/scripts/dist ${CMAKE_SOURCE_DIR}/VERSION
  COMMENT "Packing the release archive into ${CMAKE_BINARY_DIR}/dist")
add_custom_target(dist ALL DEPENDS ${ZELT_DIST_ZIP})

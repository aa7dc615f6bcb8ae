# Start-up layout of the release binary: lld places the functions listed in
# cmake/startup.order (those the provider runs from exec to its handshake
# line, written by bench/startup-order) side by side at the start of the
# code. Scattered, they touch most 64 KiB windows of the binary, and the
# kernel maps the whole window around each page fault into the process: at
# the handshake 14.7 MiB of the binary were resident, 9.6 with the list
# (docs/performance.md). The list orders what the linker sees as one section
# (a function of ours, a whole object file of the Debian archives, which are
# not built with a section per function); names it lacks or no longer finds
# change nothing. Without ld.lld (Debian's lld-14) the link is as before.
if(NOT TARGET terraform-provider-zelt-release)
  return()
endif()
# A release link that writes GNU ld's link map for other tools to read
# keeps GNU ld: lld writes its map in another format.
get_target_property(ZELT_RELEASE_LINK_OPTIONS terraform-provider-zelt-release LINK_OPTIONS)
if(ZELT_RELEASE_LINK_OPTIONS MATCHES "-Map=")
  message(STATUS "Release binary: its link map is read in GNU ld's format; linked without the start-up layout")
  return()
endif()
find_program(ZELT_LLD NAMES ld.lld ld.lld-14 PATHS /usr/lib/llvm-14/bin)
if(NOT ZELT_LLD)
  message(STATUS "Release binary: no ld.lld (Debian's lld-14); linked without the start-up layout")
  return()
endif()
# g++ runs the linker named ld.lld that it finds first in a -B directory.
get_filename_component(ZELT_LLD_DIR ${ZELT_LLD} REALPATH)
get_filename_component(ZELT_LLD_DIR ${ZELT_LLD_DIR} DIRECTORY)
set(ZELT_STARTUP_ORDER ${CMAKE_CURRENT_LIST_DIR}/startup.order)
target_link_options(terraform-provider-zelt-release PRIVATE
  -B${ZELT_LLD_DIR} -fuse-ld=lld
  -Wl,--symbol-ordering-file=${ZELT_STARTUP_ORDER} -Wl,--no-warn-symbol-ordering)
set_property(TARGET terraform-provider-zelt-release APPEND PROPERTY LINK_DEPENDS ${ZELT_STARTUP_ORDER})

# Install rules (make install honours PREFIX and DESTDIR) and the Debian package
# (make package).  Included at the end of the top-level CMakeLists.txt.
include(GNUInstallDirs)

# The one version of the project is the one kelp -V prints.
file(STRINGS ${CMAKE_SOURCE_DIR}/include/kelp/kelp.h kelp_version_line
     REGEX "^#define KELP_VERSION \"[^\"]+\"")
string(REGEX REPLACE "^#define KELP_VERSION \"([^\"]+)\".*" "\\1" KELP_VERSION "${kelp_version_line}")
if(NOT KELP_VERSION)
  message(FATAL_ERROR "KELP_VERSION not found in include/kelp/kelp.h")
endif()

# Below the prefix, so the units follow PREFIX (systemd also reads
# /usr/local/lib/systemd/system).
set(KELP_UNITDIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
set(KELP_HELPERDIR "${CMAKE_INSTALL_PREFIX}/lib/kelp")

set(KELP_MAINTAINER "kelp maintainers <kelp@example.org>" CACHE STRING
    "Maintainer of the Debian package")

# Manual pages go out compressed, as man and the Debian tools expect.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(kelp_dist_out ${CMAKE_BINARY_DIR}/dist)
function(kelp_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
foreach(page kelp.1 kelp-report.1)
  configure_file(${CMAKE_SOURCE_DIR}/man/${page} ${kelp_dist_out}/${page} @ONLY)
  kelp_gzip(${kelp_dist_out}/${page} ${kelp_dist_out}/${page}.gz)
endforeach()
# The Debian tools want a changelog whose newest entry is this version.
string(TIMESTAMP kelp_build_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/dist/changelog.in ${kelp_dist_out}/changelog @ONLY)
kelp_gzip(${kelp_dist_out}/changelog ${kelp_dist_out}/changelog.gz)
add_custom_target(kelp_dist ALL DEPENDS
  ${kelp_dist_out}/kelp.1.gz ${kelp_dist_out}/kelp-report.1.gz ${kelp_dist_out}/changelog.gz)

# The units in dist/systemd name the Debian paths; other prefixes get theirs.
foreach(unit kelp.service kelp.timer kelp-rotate.service)
  file(READ ${CMAKE_SOURCE_DIR}/dist/systemd/${unit} text)
  string(REPLACE "/usr/lib/kelp/" "${KELP_HELPERDIR}/" text "${text}")
  string(REPLACE "/usr/bin/kelp" "${CMAKE_INSTALL_FULL_BINDIR}/kelp" text "${text}")
  string(REPLACE "/etc/default/kelp" "${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/kelp" text "${text}")
  file(WRITE ${kelp_dist_out}/systemd/${unit} "${text}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/dist/systemd/kelp.service
  ${CMAKE_SOURCE_DIR}/dist/systemd/kelp.timer
  ${CMAKE_SOURCE_DIR}/dist/systemd/kelp-rotate.service)

install(TARGETS kelp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${kelp_dist_out}/kelp.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md ${CMAKE_SOURCE_DIR}/dist/copyright ${kelp_dist_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${kelp_dist_out}/systemd/kelp.service ${kelp_dist_out}/systemd/kelp.timer
              ${kelp_dist_out}/systemd/kelp-rotate.service
        DESTINATION ${KELP_UNITDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/dist/kelp-daily DESTINATION ${KELP_HELPERDIR})
install(FILES ${CMAKE_SOURCE_DIR}/dist/kelp.default
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default RENAME kelp)

# kelp-report is built on its own branch; install it once its target exists,
# wherever in the tree it is defined.
function(kelp_install_report)
  if(TARGET kelp-report)
    install(TARGETS kelp-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${kelp_dist_out}/kelp-report.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kelp_install_report)

# ---- Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelp)
set(CPACK_PACKAGE_VERSION ${KELP_VERSION})
set(CPACK_PACKAGE_CONTACT "${KELP_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "system performance monitor and recorder for Linux")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kelp shows CPU, memory, huge pages, virtual memory, kernel, partition (LPAR),
disk, disk group, file system, network, NFS and top process statistics on a
full-screen terminal display whose sections are toggled with single keys.
.
In data-collect mode it records snapshots in the background to a sortable
comma-separated file, or as rrdtool update lines, for spreadsheets and capacity
planning. The package carries a daily recording service (kelp.timer), installed
but not enabled.")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
file(WRITE ${kelp_dist_out}/conffiles "${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/kelp\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${kelp_dist_out}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
include(CPack)

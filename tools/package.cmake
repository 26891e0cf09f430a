# The Debian package: the window program, its bridge extension, qv, the
# desktop entry (with its media types), icons and metadata.
#   cmake --build build/native --target package   (or make package)
# Dependencies are read from the programs by dpkg-shlibdeps.
include(GNUInstallDirs)
set(QV_MAINTAINER "Quorvantile maintainers <maintainers@quorvantile.app>")
set(QV_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quorvantile)

# Debian wants the changelog and manual pages compressed the same way every
# time (no name, no time).
set(VERSION ${PROJECT_VERSION})
set(MAINTAINER ${QV_MAINTAINER})
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/changelog ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/package/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/package/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
foreach(page qv quorvantile)
  execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/package/${page}.1
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/package/${page}.1.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_BINARY_DIR}/package/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION ${QV_PACKAGE_DOC_DIR} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvantile)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless cell-based CSV editor")
# The synopsis comes from the summary; these lines follow it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
Quorvantile edits comma-separated files cell by cell and writes back only
the cells that were changed: line breaks, quoting, the byte-order mark and
every other byte stay as they were, and each save is checked cell by cell
before it is written. It reads UTF-8 and Shift_JIS (detected), EUC-JP and
ISO-2022-JP.
.
The package also holds qv, a command-line tool for the same lossless edits
from scripts and for cell-by-cell diffs (usable as git's diff driver).]=])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QV_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

# Builds the package and inspects it (dpkg-deb, lintian).
add_test(NAME package COMMAND ${PROJECT_SOURCE_DIR}/host/tests/package_test.sh ${PROJECT_BINARY_DIR})
set_tests_properties(package PROPERTIES TIMEOUT 300)

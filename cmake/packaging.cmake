# What "cmake --install" puts where, and the release packages that "cpack"
# makes from it in a build directory (scripts/package.sh does both):
# - Windows: a zip with kolvaxen.exe and README.md side by side;
# - elsewhere: a tarball and a Debian package with bin/kolvaxen and the
#   README in share/doc/kolvaxen.
if(WIN32)
  install(TARGETS kolvaxen RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  install(TARGETS kolvaxen RUNTIME DESTINATION bin)
  install(FILES README.md DESTINATION share/doc/kolvaxen)
  set(CPACK_GENERATOR TGZ DEB)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kolvaxen developers")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  find_program(KOLVAXEN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(KOLVAXEN_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

set(CPACK_PACKAGE_NAME kolvaxen)
set(CPACK_PACKAGE_VENDOR "Kolvaxen developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Deletes build by-products from Delphi work trees, only in project directories")
set(CPACK_PACKAGE_FILE_NAME "kolvaxen-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)

# What "cmake --install" puts where, and the release packages that "cpack"
# makes from it in a build directory (scripts/package.sh does both):
# - Windows: a zip with kolvaxen.exe, README.md, and README.txt and
#   LICENSE.txt with CR LF line ends (what a double click opens in Notepad);
# - elsewhere: bin/kolvaxen, the manual page share/man/man1/kolvaxen.1.gz,
#   and README.md, copyright and changelog.gz in share/doc/kolvaxen; a
#   tarball and a Debian package of that tree.
set(KOLVAXEN_CONTACT "Kolvaxen developers <developers@kolvaxen.example>")

if(WIN32)
  # Written when CMake configures; a change to the source configures again.
  function(kolvaxen_copy_with_crlf source destination)
    file(READ ${PROJECT_SOURCE_DIR}/${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/${destination} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  endfunction()
  kolvaxen_copy_with_crlf(README.md README.txt)
  kolvaxen_copy_with_crlf(LICENSE LICENSE.txt)

  install(TARGETS kolvaxen RUNTIME DESTINATION .)
  install(FILES README.md ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  # The manual page and the changelog go compressed as Debian has them:
  # gzip -9, without the name and time stamp that would make builds differ.
  find_program(KOLVAXEN_GZIP gzip)
  if(NOT KOLVAXEN_GZIP)
    message(FATAL_ERROR "gzip is needed to compress the manual page")
  endif()
  set(KOLVAXEN_DOC_DIR ${PROJECT_BINARY_DIR}/doc)
  set(KOLVAXEN_COMPRESSED_DOCS)
  foreach(doc kolvaxen.1 changelog)
    add_custom_command(
      OUTPUT ${KOLVAXEN_DOC_DIR}/${doc}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/${doc} ${KOLVAXEN_DOC_DIR}/${doc}
      COMMAND ${KOLVAXEN_GZIP} -9nf ${KOLVAXEN_DOC_DIR}/${doc}
      DEPENDS ${PROJECT_SOURCE_DIR}/doc/${doc}
      VERBATIM)
    list(APPEND KOLVAXEN_COMPRESSED_DOCS ${KOLVAXEN_DOC_DIR}/${doc}.gz)
  endforeach()
  add_custom_target(kolvaxen_docs ALL DEPENDS ${KOLVAXEN_COMPRESSED_DOCS})

  install(TARGETS kolvaxen RUNTIME DESTINATION bin)
  # A stripped install (cpack, "cmake --install --strip") also drops the
  # compiler's notes, as Debian's own packages do.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/kolvaxen\"
        RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"strip of bin/kolvaxen failed: \${status}\")
      endif()
    endif()")
  install(FILES ${KOLVAXEN_DOC_DIR}/kolvaxen.1.gz DESTINATION share/man/man1)
  install(FILES README.md doc/copyright ${KOLVAXEN_DOC_DIR}/changelog.gz
          DESTINATION share/doc/kolvaxen)

  set(CPACK_GENERATOR TGZ DEB)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KOLVAXEN_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  find_program(KOLVAXEN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(KOLVAXEN_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

set(CPACK_PACKAGE_NAME kolvaxen)
set(CPACK_PACKAGE_VENDOR "Kolvaxen developers")
set(CPACK_PACKAGE_CONTACT "${KOLVAXEN_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "delete build by-products from Delphi project directories")
# The Debian package's extended description, one line of the control file
# each.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Kolvaxen clears build by-products out of Delphi work trees. Given a target"
  "directory, wildcard patterns and option letters, it deletes the matching"
  "files from that directory and from every directory below it, but only in"
  "directories that hold a Delphi project file (*.dpr), and it deletes an"
  "executable only when a project file of the same base name stands beside it."
  "Directories whose names begin with a dot, and links, are never entered."
  ""
  "It asks before it deletes, can list what it deletes and can show a dry run"
  "first. Its messages are in German.")
set(CPACK_PACKAGE_FILE_NAME "kolvaxen-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)

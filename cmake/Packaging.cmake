# What the program installs beside itself, and the Debian package made of it:
# `cpack -G DEB` in the release build gives sift-nl_<version>_<arch>.deb.

# The manual, with the project's version, compressed as Debian keeps manuals when gzip is there.
configure_file(${PROJECT_SOURCE_DIR}/doc/sift_nl.1.in ${PROJECT_BINARY_DIR}/doc/sift_nl.1 @ONLY)
set(SIFT_NL_MANUAL ${PROJECT_BINARY_DIR}/doc/sift_nl.1)
find_program(SIFT_GZIP gzip)
if(SIFT_GZIP)
  add_custom_command(OUTPUT ${SIFT_NL_MANUAL}.gz
    COMMAND ${SIFT_GZIP} -9 -n -k -f ${SIFT_NL_MANUAL}
    DEPENDS ${SIFT_NL_MANUAL}
    VERBATIM)
  add_custom_target(sift_nl_manual ALL DEPENDS ${SIFT_NL_MANUAL}.gz)
  install(FILES ${SIFT_NL_MANUAL}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${SIFT_NL_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Debian's directory for a package's documents is named after the package.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/sift-nl)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sift-nl)  # a Debian package name takes no underscore
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "sift_nl developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "filter that leaves the VOXLE lines out of a FidoNet nodelist")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "sift_nl copies nodelist.199 in the current directory to nodelist.out, leaving out\n"
  "every line that contains VOXLE in any case, and reports each line it leaves out\n"
  "and the counts of lines read, written and dropped. It keeps the line rules, the\n"
  "messages and the screen of the DOS program it replaces; the exit status tells a\n"
  "failed run from a good one.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# A static program depends on nothing; any other build lists the libraries it was linked with.
if(NOT SIFT_NL_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)

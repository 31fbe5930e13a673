# The Windows program's resources (its version as Windows shows it, and its manifest) and the zip
# a Windows user unpacks: `cpack -G ZIP` in the windows build gives sift_nl-<version>-win64.zip.

enable_language(RC)
set(SIFT_WINDOWS_RESOURCES ${PROJECT_SOURCE_DIR}/src/platform/windows/resources)
set(SIFT_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(SIFT_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(SIFT_MANIFEST ${PROJECT_BINARY_DIR}/sift_nl.exe.manifest)
configure_file(${SIFT_WINDOWS_RESOURCES}/sift_nl.exe.manifest.in ${SIFT_MANIFEST} @ONLY)
configure_file(${SIFT_WINDOWS_RESOURCES}/sift_nl.rc.in ${PROJECT_BINARY_DIR}/sift_nl.rc @ONLY)
target_sources(sift_nl PRIVATE ${PROJECT_BINARY_DIR}/sift_nl.rc)
# No time of the link in the program's header: two builds of one commit give the same bytes.
target_link_options(sift_nl PRIVATE -Wl,--no-insert-timestamp)
set_property(SOURCE ${PROJECT_BINARY_DIR}/sift_nl.rc APPEND PROPERTY OBJECT_DEPENDS ${SIFT_MANIFEST})

# The zip holds the program, the README, the licence and the weekly helper for Task Scheduler,
# all at its top.
install(TARGETS sift_nl RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
if(EXISTS ${PROJECT_SOURCE_DIR}/weekly/sift_nl-weekly.cmd)
  install(FILES ${PROJECT_SOURCE_DIR}/weekly/sift_nl-weekly.cmd DESTINATION .)
endif()
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME sift_nl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "sift_nl-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)

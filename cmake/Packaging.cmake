# What the program installs beside itself, and the Debian package made of it:
# `cpack -G DEB` in the release build gives sift-nl_<version>_<arch>.deb.

set(SIFT_MAINTAINER "sift_nl maintainers <maintainers@sift-nl.invalid>")
set(SIFT_DOC_BUILD_DIR ${PROJECT_BINARY_DIR}/doc)
find_program(SIFT_GZIP gzip)

# A file compressed as Debian keeps manuals and changelogs: gzip -9, no name or time stored.
function(sift_install_gzipped source destination target)
  if(SIFT_GZIP)
    add_custom_command(OUTPUT ${source}.gz
      COMMAND ${SIFT_GZIP} -9 -n -k -f ${source}
      DEPENDS ${source}
      VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${source}.gz)
    install(FILES ${source}.gz DESTINATION ${destination})
  else()
    install(FILES ${source} DESTINATION ${destination})
  endif()
endfunction()

# The manual, with the project's version.
configure_file(${PROJECT_SOURCE_DIR}/doc/sift_nl.1.in ${SIFT_DOC_BUILD_DIR}/sift_nl.1 @ONLY)
set(SIFT_NL_MANUAL ${SIFT_DOC_BUILD_DIR}/sift_nl.1)
sift_install_gzipped(${SIFT_NL_MANUAL} ${CMAKE_INSTALL_MANDIR}/man1 sift_nl_manual)
configure_file(${PROJECT_SOURCE_DIR}/doc/sift_nl-weekly.1.in ${SIFT_DOC_BUILD_DIR}/sift_nl-weekly.1 @ONLY)
set(SIFT_NL_WEEKLY_MANUAL ${SIFT_DOC_BUILD_DIR}/sift_nl-weekly.1)
sift_install_gzipped(${SIFT_NL_WEEKLY_MANUAL} ${CMAKE_INSTALL_MANDIR}/man1 sift_nl_weekly_manual)

# The changelog's newest release is the version being built: a release is never made without its
# entry.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md sift_release REGEX "^## \\[[^]]+\\] - " LIMIT_COUNT 1)
if(NOT sift_release MATCHES "^## \\[${PROJECT_VERSION}\\] - ")
  message(FATAL_ERROR "CHANGELOG.md's newest release is \"${sift_release}\", not ${PROJECT_VERSION}")
endif()

# Debian's changelog, made from CHANGELOG.md, and the copyright file, made from LICENSE in the
# machine-readable form.
add_custom_command(OUTPUT ${SIFT_DOC_BUILD_DIR}/changelog
  COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
          -DOUTPUT=${SIFT_DOC_BUILD_DIR}/changelog -DPACKAGE=sift-nl "-DMAINTAINER=${SIFT_MAINTAINER}"
          -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  VERBATIM)
sift_install_gzipped(${SIFT_DOC_BUILD_DIR}/changelog ${CMAKE_INSTALL_DOCDIR} sift_nl_changelog)

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE sift_license_lines)
set(sift_license "")
set(sift_in_grant FALSE)
foreach(line IN LISTS sift_license_lines)
  if(line MATCHES "^Permission is hereby granted")
    set(sift_in_grant TRUE)
  endif()
  if(sift_in_grant)
    if(line STREQUAL "")
      string(APPEND sift_license " .\n")
    else()
      string(APPEND sift_license " ${line}\n")
    endif()
  endif()
endforeach()
file(WRITE ${SIFT_DOC_BUILD_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: sift_nl\n"
  "Upstream-Contact: ${SIFT_MAINTAINER}\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026-2027 the sift_nl authors\n"
  "License: Expat\n"
  "\n"
  "License: Expat\n"
  "${sift_license}")
install(FILES ${SIFT_DOC_BUILD_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/design.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The program is linked statically so that a run does not pay for the dynamic loader's start and
# relocations, a good part of a run over a nodelist of a few hundred kilobytes; lintian is told so.
if(SIFT_NL_STATIC)
  file(WRITE ${SIFT_DOC_BUILD_DIR}/lintian-overrides
    "# Linked statically on purpose: each run is spared the dynamic loader's start and relocations,\n"
    "# a good part of a run over a nodelist of a few hundred kilobytes.\n"
    "sift-nl: statically-linked-binary [usr/bin/sift_nl]\n")
  install(FILES ${SIFT_DOC_BUILD_DIR}/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME sift-nl)
endif()

# The package holds everything a plain install does, and the weekly helper's systemd units with the
# service's settings, a conffile. Its maintainer scripts handle the units as Debian expects.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};${SIFT_WEEKLY_UNITS_COMPONENT};/")
file(WRITE ${SIFT_DOC_BUILD_DIR}/conffiles "/etc/default/sift-nl-weekly\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
  ${PROJECT_SOURCE_DIR}/cmake/debian/prerm
  ${PROJECT_SOURCE_DIR}/cmake/debian/postrm
  ${SIFT_DOC_BUILD_DIR}/conffiles)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sift-nl)  # a Debian package name takes no underscore
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SIFT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SIFT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "filter that leaves the VOXLE lines out of a FidoNet nodelist")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "sift_nl copies nodelist.199 in the current directory to nodelist.out,\n"
  "leaving out every line that contains VOXLE in any case, and reports each\n"
  "line it leaves out and the counts of lines read, written and dropped. It\n"
  "keeps the line rules, the messages and the screen of the DOS program it\n"
  "replaces; the exit status tells a failed run from a good one.\n"
  "sift_nl-weekly runs it for a weekly job, from cron or the systemd timer\n"
  "it comes with, on the newest nodelist of a directory, and replaces the\n"
  "output only after a good run.")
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

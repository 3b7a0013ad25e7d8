# The Debian package of the desktop program (`./hf package`, which runs cpack
# -G DEB in the release build): what `cmake --install` puts under the prefix,
# with the shared libraries' packages as its dependencies. Besides the
# program (src/app) it carries the command-line tool for updates from a
# terminal, both manual pages, the AppStream metainfo that software centres
# list, and the copyright and changelog Debian's policy asks for; `lintian`
# finds nothing to report on it (.ci/run checks).
include(GNUInstallDirs)
set(package_docdir ${CMAKE_INSTALL_DATADIR}/doc/hintforge)  # named after the package

install(TARGETS hftool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/hintforge.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME example.hintforge.HintForge.metainfo.xml)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright DESTINATION ${package_docdir})

# Manual pages and the changelog go compressed, with no time stamp in the
# compressed file, so the package is the same from build to build.
set(packaging_dir ${PROJECT_BINARY_DIR}/packaging)
set(compressed_files)
foreach(source man/hintforge.1 man/hftool.1 debian/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${packaging_dir}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}
    COMMAND sh -c "gzip -9n -c '${PROJECT_SOURCE_DIR}/data/${source}' > '${output}'"
    DEPENDS ${PROJECT_SOURCE_DIR}/data/${source}
    VERBATIM)
  list(APPEND compressed_files ${output})
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${compressed_files})
install(FILES ${packaging_dir}/hintforge.1.gz ${packaging_dir}/hftool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The package is native (its version has no Debian revision): its changelog
# is changelog.gz.
install(FILES ${packaging_dir}/changelog.gz DESTINATION ${package_docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hintforge)
set(CPACK_PACKAGE_VENDOR "HintForge")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monthly issue of game cheats, walkthroughs and console cheats")
# The extended description; CPack puts the summary line before it.
set(CPACK_PACKAGE_DESCRIPTION
    "HintForge 02.2010 presents one monthly issue of a collection of game cheats:
PC cheats, PC walkthroughs and console cheats. Each collection is browsed by
title with a search that finds as you type; an entry can be read, saved,
printed, copied or mailed to a friend.
.
The update transfers the issue into the installed editions of
HintForge-DataBase (2001 to 2010, also under Wine). The command-line tool
hftool does the same from a terminal or a script.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "HintForge developers <dev@hintforge.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)  # the package carries no debugging information
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)

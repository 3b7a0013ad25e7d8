# The Debian package of the desktop program (`./hf package`, which runs cpack
# -G DEB in the release build): what `cmake --install` puts under the prefix,
# with the shared libraries' packages as its dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hintforge)
set(CPACK_PACKAGE_VENDOR "HintForge")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HintForge 02.2010: the monthly issue of game cheats and walkthroughs")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "HintForge developers <dev@hintforge.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)  # the package carries no debugging information
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)

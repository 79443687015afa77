# The Debian package `vimo`, built by `make deb` (cpack -G DEB in the build folder): everything
# `cmake --install` puts in place, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vimo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vimo team")
set(CPACK_PACKAGE_CONTACT "The Vimo team <vimo@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Vimo team <vimo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "graphics archive manager and uninstaller")
# The long description, in lines that fit a terminal (CPack indents each by one space).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "vimoview keeps BMP, GIF, JPG, PCX, TGA and TIF files with JPEG previews and"
    "descriptions in password-protectable archives inside one database file; it"
    "browses disk folders, previews, changes, saves and prints images. vimo runs"
    "the same archive and image commands from the command line."
    "."
    "The package also holds sweeper, an uninstaller that undoes what an"
    "installation log records, to be copied into an installed application's"
    "folder.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# vimo_2.0_amd64.deb: the name dpkg itself would give the package.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Strips the installed programs (the build keeps its debugging information); the
# uninstaller's distribution form is installed as a plain file and keeps its appended store.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The shared libraries the programs link are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Named by hand, since no loader sees them:
#   fonts-liberation  the windows were laid out with Liberation Sans's metrics (it stands in
#                     for "MS Sans Serif"), and Arial, Courier New and Times New Roman are
#                     found among its faces
# Qt's xcb, offscreen and CUPS print plugins come with libqt6gui6 and libqt6printsupport6,
# which dpkg-shlibdeps finds already.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
# Printing to a local printer needs a CUPS server; a remote one or PDF output does not.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups")

include(CPack)

# Where `cmake --install` puts things (GNUInstallDirs, every destination relative to the
# prefix) and the desktop integration files that are not built from a target: the desktop
# entry, the AppStream metainfo, the man pages and the bash completion. The programs, the icon,
# the animation frames and the uninstaller are installed beside their targets in app/ and
# uninstall/.
include(GNUInstallDirs)

# Folders made by an install are world-readable whatever the umask, as a package needs them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The desktop file ID and AppStream component ID; the icon keeps the program's name.
set(VIMO_APP_ID org.example.vimoview)

install(FILES ${PROJECT_SOURCE_DIR}/data/${VIMO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VIMO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/completions/vimo.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vimo)

# Man pages are installed compressed, as Debian keeps them; -n leaves the time out of the
# file so that the same page always gives the same bytes.
find_program(VIMO_GZIP gzip REQUIRED)
set(man_pages)
foreach(page vimoview vimo sweeper)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
    set(compressed ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(
        OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${PROJECT_BINARY_DIR}/man/${page}.1
        COMMAND ${VIMO_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/${page}.1
        DEPENDS ${source}
        COMMENT "Compressing the man page ${page}(1)"
        VERBATIM)
    list(APPEND man_pages ${compressed})
endforeach()
add_custom_target(vimo_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# What `cmake --install` puts in place: the program (not the launcher, which serves only the
# self-updating layout), its page, pencil catalogue and help pages, the desktop entry, icons and
# AppStream metadata named after the application id, and the uinput rule that gives the user at
# the seat pen pressure and tilt. Then the Debian package of exactly that.
include(GNUInstallDirs)

set(SLATEWICK_APP_ID com.tallowfen.SlatewickNova)
set(SLATEWICK_RELEASE_DATE "2026-12-31" CACHE STRING
    "Release date of this version (YYYY-MM-DD), for the AppStream metadata")
set(desktop_files ${PROJECT_SOURCE_DIR}/resources/desktop)

install(TARGETS slatewick-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program looks for these in its prefix's share folder (bin/../share/slatewick-nova).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/DesktopUI ${PROJECT_SOURCE_DIR}/resources/help
        DESTINATION ${CMAKE_INSTALL_DATADIR}/slatewick-nova)
install(FILES ${desktop_files}/${SLATEWICK_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${desktop_files}/${SLATEWICK_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/${SLATEWICK_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${SLATEWICK_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${SLATEWICK_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The tray asks for this one by name, so that the tray host can colour it for its panel.
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${SLATEWICK_APP_ID}-symbolic.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
install(DIRECTORY ${PROJECT_BINARY_DIR}/icons/hicolor/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
# udev and modules-load.d read lib/ under the prefix, never the multiarch library folder.
install(FILES ${desktop_files}/60-slatewick-uinput.rules DESTINATION lib/udev/rules.d)
install(FILES ${desktop_files}/slatewick-uinput.conf DESTINATION lib/modules-load.d)

# A packaged program is updated by the package manager, never by itself.
if(SLATEWICK_OFFICIAL_BUILD)
  message(STATUS "An official build updates itself: no Debian package is configured")
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME slatewick-nova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tallowfen)
set(CPACK_PACKAGE_CONTACT "Tallowfen <nova@tallowfen.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Use an iPad on USB as a second screen and drawing tablet")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Use an iPad on USB as a second screen and drawing tablet\n Slatewick Nova extends the desktop onto an iPad connected over USB, or mirrors\n a display to it, and turns the iPad's pencil, fingers and keys into tablet,\n mouse and keyboard input. The package lets the user at the seat write\n /dev/uinput, for pen pressure and tilt.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SLATEWICK_BUILD_NUMBER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS usbmuxd)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${desktop_files}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

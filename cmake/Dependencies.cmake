# Third-party libraries, all from Debian packages (scripts/install-deps installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
if(SLATEWICK_BENCH)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# Screen capture on X11.
pkg_check_modules(XCB_CAPTURE REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-damage xcb-xfixes)
# Display list and virtual displays on X11.
pkg_check_modules(XCB_RANDR REQUIRED IMPORTED_TARGET xcb xcb-randr)
# Encoding and pixel conversion.
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
# Capture, displays and input on GNOME Wayland.
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
# Input posting.
pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb xcb-xtest xcb-xkb xkbcommon-x11)
pkg_check_modules(LIBEVDEV REQUIRED IMPORTED_TARGET libevdev)
# Display list and virtual displays on X11.
pkg_check_modules(XCB_RANDR REQUIRED IMPORTED_TARGET xcb xcb-randr)
# The program's window, web view, tray icon and the question before an update is installed.
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
# Updates: HTTPS fetches, Ed25519 signatures, the release feed and release archives.
pkg_check_modules(UPDATE_LAYER REQUIRED IMPORTED_TARGET libcurl libsodium libxml-2.0 libarchive)

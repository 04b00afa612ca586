# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack -G DEB` in the build directory makes vemo_<version>_<arch>.deb of what packaging/
# installs. dpkg-shlibdeps (Debian package dpkg-dev) works out the Depends from the program.
set(CPACK_PACKAGE_NAME vemo)
set(CPACK_PACKAGE_VENDOR "the vemo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns a MIDI keyboard into a computer keyboard")
set(CPACK_PACKAGE_DESCRIPTION
    "vemo listens to one MIDI input port of JACK or the ALSA sequencer and, for each message
listed in a key map that you edit live, presses or releases a digit or letter key in
whichever window has the focus. It lives in the system tray.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(VEMO_PACKAGE_MAINTAINER "the vemo developers <vemo@invalid>"
    CACHE STRING "The Maintainer field of the .deb")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEMO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# In a Wayland session the window runs on Wayland itself, through Qt's Wayland plugin, which
# the program loads rather than links (so dpkg-shlibdeps adds it to what it finds).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
# The window is Chinese: without a CJK font its texts show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
# The AppIndicator extension gives GNOME the tray that vemo lives in.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2, gnome-shell-extension-appindicator")
# At install and removal: load uinput and have udev apply (or forget) the rule at once.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst;${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

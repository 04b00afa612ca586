# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack -G DEB` in the build directory makes vemo_<version>_<arch>.deb of what packaging/
# installs. dpkg-shlibdeps (Debian package dpkg-dev) works out the Depends from the program.
set(CPACK_PACKAGE_NAME vemo)
set(CPACK_PACKAGE_VENDOR "the vemo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns a MIDI keyboard into a computer keyboard")
set(CPACK_PACKAGE_DESCRIPTION
    "vemo listens to one MIDI input port (JACK or the ALSA sequencer) and, for each message
named in a key map that you edit live, presses or releases a key in whichever window has the
focus: digits, letters, Space, F1-F12 and other named keys, with Shift, Ctrl, Alt or Win. A
line can name a note (C4), a controller or a program change, on one channel or any; a held note
holds its key, a pedal can hold one, and keys of the instrument can shift the notes by octaves
or semitones. Ready-made maps for in-game instruments (Genshin Impact, Sky,
Roblox pianos, Where Winds Meet) come with it, and a keyboard view shows which note types
which key. It types through XTest on X11 and through /dev/uinput on Wayland, lives in the
system tray, and its window is in Chinese or English, as the desktop's language.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(VEMO_PACKAGE_MAINTAINER "the vemo developers <vemo@invalid>"
    CACHE STRING "The Maintainer field of the .deb")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEMO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# In a Wayland session the window runs on Wayland itself, through Qt's Wayland plugin, which
# the program loads rather than links (so dpkg-shlibdeps adds it to what it finds). Without a
# CJK font the Chinese window's texts, and the ready-made maps' names in either language, show
# as boxes: any of the three will do.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
# The AppIndicator extension gives GNOME the tray that vemo lives in.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2, gnome-shell-extension-appindicator")
# At install and removal: load uinput and have udev apply (or forget) the rule at once.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst;${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

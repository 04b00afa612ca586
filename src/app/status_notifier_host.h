// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the desktop shows tray icons as StatusNotifierItems (KDE Plasma, GNOME with the
// AppIndicator extension, most Wayland desktops) rather than embedding them (XEmbed, Windows).
// Such a host reports a click on the icon to Qt as an activation (QSystemTrayIcon::Trigger),
// never as a double-click.

namespace vemo {

// Asks the session D-Bus the question Qt asks when it creates a tray icon: is a
// StatusNotifierWatcher there, with a host registered? False without D-Bus. Blocks for at most
// a few seconds on a bus that does not answer.
bool StatusNotifierHostRegistered();

}  // namespace vemo

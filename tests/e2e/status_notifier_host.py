#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A StatusNotifierItem host for the end-to-end tests, as KDE Plasma or GNOME's AppIndicator
# extension run one: it owns org.kde.StatusNotifierWatcher on the session bus of
# DBUS_SESSION_BUS_ADDRESS, takes the items that register, and on SIGUSR1 calls Activate on
# the last one, as the desktop does when the user clicks its icon. A host that draws no
# DBusMenu (swaybar) asks the item for its menu instead: SIGUSR2 calls ContextMenu, SIGHUP
# SecondaryActivate. It re-reads an item's tool tip when the item says it changed. It says
# what happens on stdout, one line each: "ready", "item NAME", "activated NAME",
# "activate failed ...", "menu-asked NAME", "secondary NAME", "tooltip TEXT" (line breaks as
# " | ").
import os
import signal
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"

# Qt reads the watcher's properties through its introspection data, so they must be in it.
INTROSPECTION = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface" type="s" direction="in"/><arg name="values" type="a{sv}" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml" type="s" direction="out"/></method>
  </interface>
</node>
"""


def say(*words):
    print(*words, flush=True)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = []  # (bus name, object path)

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Items name either their bus name (the object is then /StatusNotifierItem) or a path.
        if service.startswith("/"):
            item = (sender, service)
        else:
            item = (service, "/StatusNotifierItem")
        self.items.append(item)
        say("item", item[0])
        self.bus.add_signal_receiver(lambda: self.read_tool_tip(item), signal_name="NewToolTip",
                                     dbus_interface=ITEM, bus_name=item[0], path=item[1])
        self.StatusNotifierItemRegistered(item[0])

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([i[0] for i in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    def read_tool_tip(self, item):
        def shown(value):
            # (icon name, icon pixmaps, title, text)
            say("tooltip", (str(value[2]) + " " + str(value[3])).strip().replace("\n", " | "))
        self.bus.get_object(item[0], item[1], introspect=False).Get(
            ITEM, "ToolTip", dbus_interface=dbus.PROPERTIES_IFACE,
            reply_handler=shown, error_handler=lambda error: say("tooltip failed:", error))

    def call_last(self, method, said):
        if not self.items:
            say(said, "failed: no item")
            return True
        name, path = self.items[-1]
        getattr(self.bus.get_object(name, path, introspect=False), method)(
            dbus.Int32(10), dbus.Int32(10), dbus_interface=ITEM,
            reply_handler=lambda: say(said, name),
            error_handler=lambda error: say(said, "failed:", error))
        return True

    def activate_last(self):
        if not self.items:
            say("activate failed: no item")
            return True
        name, path = self.items[-1]
        self.bus.get_object(name, path, introspect=False).Activate(
            dbus.Int32(0), dbus.Int32(0), dbus_interface=ITEM,
            reply_handler=lambda: say("activated", name),
            error_handler=lambda error: say("activate failed:", error))
        return True


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    names = [dbus.service.BusName(WATCHER, bus, do_not_queue=True),
             dbus.service.BusName("org.kde.StatusNotifierHost-%d" % os.getpid(), bus, do_not_queue=True)]
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, watcher.activate_last)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, lambda: watcher.call_last("ContextMenu", "menu-asked"))
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGHUP,
                         lambda: watcher.call_last("SecondaryActivate", "secondary"))
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    say("ready")
    loop.run()
    del names


if __name__ == "__main__":
    sys.exit(main())

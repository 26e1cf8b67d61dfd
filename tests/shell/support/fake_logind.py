#!/usr/bin/python3
"""logind as the program sees it, on the test's stand-in for the system bus: the manager finds
one session, whose LockedHint and Active start as the arguments say. Commands on standard input
send its signals: "sleep", "wake", "shutdown", "lock", "unlock", "inactive", "active".
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
SESSION_PATH = "/org/freedesktop/login1/session/test"


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def GetSession(self, session_id):
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForShutdown(self, start):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, locked, active):
        super().__init__(bus, SESSION_PATH)
        self.props = {"LockedHint": dbus.Boolean(locked), "Active": dbus.Boolean(active)}

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.props

    @dbus.service.signal(dbus.PROPERTIES_IFACE, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def change(self, name, value):
        self.props[name] = dbus.Boolean(value)
        self.PropertiesChanged(SESSION, {name: self.props[name]}, dbus.Array([], signature="s"))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.login1", bus, do_not_queue=True)
    manager = Manager(bus)
    session = Session(bus, sys.argv[1:2] == ["locked"], sys.argv[2:3] != ["inactive"])
    commands = {
        "sleep": lambda: manager.PrepareForSleep(True),
        "wake": lambda: manager.PrepareForSleep(False),
        "shutdown": lambda: manager.PrepareForShutdown(True),
        "lock": lambda: session.change("LockedHint", True),
        "unlock": lambda: session.change("LockedHint", False),
        "inactive": lambda: session.change("Active", False),
        "active": lambda: session.change("Active", True),
    }

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        command = commands.get(line.strip())
        if command:
            command()
            print("sent", line.strip(), flush=True)
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    sys.exit(main())

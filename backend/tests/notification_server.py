#!/usr/bin/env python3
"""A desktop notification service for tests.

Owns org.freedesktop.Notifications on the session bus it is started on, appends every Notify call to a
file as one JSON line, and, when a test calls org.orvane.TestNotifications.Invoke(id, action) on the same
object, emits ActionInvoked(id, action) as a notification server does when the user clicks.

With "hold", Notify calls are recorded as they come but answered only when a test calls
org.orvane.TestNotifications.Release(): a service that is stuck, as far as its callers can tell.

    notification_server.py RECORD_FILE READY_FILE [hold]
"""
import json
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.orvane.TestNotifications">
    <method name="Invoke"><arg direction="in" type="u"/><arg direction="in" type="s"/></method>
    <method name="Release"/>
  </interface>
</node>
"""


def plain(value):
    """A hint's value as JSON can hold it."""
    if isinstance(value, (bytes, bytearray)):
        return list(value)
    return value


def main():
    record_file, ready_file = sys.argv[1], sys.argv[2]
    hold = len(sys.argv) > 3 and sys.argv[3] == "hold"
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE_XML)
    loop = GLib.MainLoop()
    state = {"next_id": 0}
    held = []

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("orvane-test", "orvane", "1", "1.2")))
        elif method == "Notify":
            app_name, replaces_id, icon, summary, body, actions, hints, timeout = params.unpack()
            if replaces_id != 0:
                nid = replaces_id
            else:
                state["next_id"] += 1
                nid = state["next_id"]
            record = {
                "id": nid,
                "appName": app_name,
                "replacesId": replaces_id,
                "icon": icon,
                "summary": summary,
                "body": body,
                "actions": actions,
                "hints": {key: plain(value) for key, value in hints.items()},
            }
            with open(record_file, "a", encoding="utf-8") as out:
                out.write(json.dumps(record, ensure_ascii=False) + "\n")
            if hold:
                held.append((invocation, nid))
            else:
                invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            (nid,) = params.unpack()
            connection.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (nid, 3)))
            invocation.return_value(None)
        elif method == "Release":
            while held:
                waiting, nid = held.pop(0)
                waiting.return_value(GLib.Variant("(u)", (nid,)))
            invocation.return_value(None)
        elif method == "Invoke":
            nid, action = params.unpack()
            connection.emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (nid, action)))
            invocation.return_value(None)

    def on_bus(connection, name):
        for interface in node.interfaces:
            connection.register_object(PATH, interface, on_call, None, None)

    def on_name(connection, name):
        with open(ready_file, "w", encoding="utf-8") as out:
            out.write("ready\n")

    def on_lost(connection, name):
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())

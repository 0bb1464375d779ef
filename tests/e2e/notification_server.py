#!/usr/bin/python3
"""A desktop notification server on the session bus that records what it is asked to show.

usage: notification_server.py RECORD_FILE [answer|silent]
  answer: every Notify is answered and written to RECORD_FILE as one JSON line {summary, body}
  silent: Notify calls are recorded but never answered (a server that hangs)
Prints "ready" once it owns the name; ends on SIGTERM or after 10 minutes.
"""
import json
import signal
import sys

from gi.repository import Gio, GLib

INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""

record_path = sys.argv[1]
silent = len(sys.argv) > 2 and sys.argv[2] == "silent"
loop = GLib.MainLoop()
held = []  # unanswered invocations stay referenced


def on_call(_conn, _sender, _path, _iface, method, params, invocation):
    if method == "Notify":
        _app, _id, _icon, summary, body, _actions, _hints, _timeout = params.unpack()
        with open(record_path, "a", encoding="utf-8") as f:
            f.write(json.dumps({"summary": summary, "body": body}, ensure_ascii=False) + "\n")
        if silent:
            held.append(invocation)
        else:
            invocation.return_value(GLib.Variant("(u)", (1,)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "pixmora-tests", "1", "1.2")))
    else:
        invocation.return_value(None)


def on_bus(conn, _name):
    info = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
    conn.register_object("/org/freedesktop/Notifications", info.interfaces[0], on_call, None, None)


def on_name(_conn, _name):
    print("ready", flush=True)


def on_lost(_conn, _name):
    print("name lost", file=sys.stderr, flush=True)
    loop.quit()


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, on_lost)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
GLib.timeout_add_seconds(600, loop.quit)
loop.run()

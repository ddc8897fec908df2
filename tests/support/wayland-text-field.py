#!/usr/bin/python3
# A Wayland-native GTK 3 window with one text field, as the application a
# user dictates into. Prints "ready" once the window is active with the
# field focused, "pressed NAME" for each key press it is given (NAME the
# keysym's name), "text" with the field's text as a JSON string and
# "changed" with the monotonic clock's nanoseconds and the same JSON string
# at every change, "active" and "inactive" as its window gains and loses
# focus; ends when its standard input closes. With VRELL_FIELD_MAXIMIZED=1
# the window fills the screen.
import json
import os
import sys
import time

os.environ["GDK_BACKEND"] = "wayland"
import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "Text field")
entry = Gtk.Entry()
window.add(entry)
window.set_default_size(400, 80)
told = False


def tell_when_ready(*_):
    global told
    if not told and window.is_active() and entry.has_focus():
        told = True
        print("ready", flush=True)


def tell_key(_, event):
    print("pressed", Gdk.keyval_name(event.keyval), flush=True)
    return False


def tell_activity(*_):
    print("active" if window.is_active() else "inactive", flush=True)


def tell_text(field):
    at = time.monotonic_ns()
    print("text", json.dumps(field.get_text()), flush=True)
    print("changed", at, json.dumps(field.get_text()), flush=True)


window.connect("notify::is-active", tell_when_ready)
window.connect("notify::is-active", tell_activity)
window.connect("key-press-event", tell_key)
entry.connect("changed", tell_text)
entry.connect("notify::has-focus", tell_when_ready)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, lambda *_: Gtk.main_quit() or False)
if os.environ.get("VRELL_FIELD_MAXIMIZED") == "1":
    window.maximize()
window.show_all()
entry.grab_focus()
Gtk.main()

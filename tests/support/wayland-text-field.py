#!/usr/bin/python3
# A Wayland-native GTK 3 window with one text field, as the application a
# user dictates into. Prints "ready" once the window is active with the
# field focused, "pressed NAME" for each key press it is given (NAME the
# keysym's name), "text" with the field's text as a JSON string and
# "changed" with the monotonic clock's nanoseconds and the same JSON string
# at every change, "active" and "inactive" as its window gains and loses
# focus; ends when its standard input closes. With VRELL_FIELD_MAXIMIZED=1
# the window fills the screen. With VRELL_FIELD_SECOND_WINDOW=TITLE the same
# process first opens a second such window of that title, which tells the
# same with "second " in front ("second pressed NAME", "second text", ...)
# and never "ready"; the first window is shown once the second is active.
import json
import os
import sys
import time

os.environ["GDK_BACKEND"] = "wayland"
import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def field_window(title, prefix, tell_ready=None):
    window = Gtk.Window(title=title)
    entry = Gtk.Entry()
    window.add(entry)
    window.set_default_size(400, 80)

    def tell_key(_, event):
        print(prefix + "pressed", Gdk.keyval_name(event.keyval), flush=True)
        return False

    def tell_activity(*_):
        print(prefix + ("active" if window.is_active() else "inactive"), flush=True)

    def tell_text(field):
        at = time.monotonic_ns()
        print(prefix + "text", json.dumps(field.get_text()), flush=True)
        print(prefix + "changed", at, json.dumps(field.get_text()), flush=True)

    if tell_ready:
        window.connect("notify::is-active", tell_ready)
        entry.connect("notify::has-focus", tell_ready)
    window.connect("notify::is-active", tell_activity)
    window.connect("key-press-event", tell_key)
    entry.connect("changed", tell_text)
    return window, entry


told = False


def tell_when_ready(*_):
    global told
    if not told and window.is_active() and entry.has_focus():
        told = True
        print("ready", flush=True)


window, entry = field_window(sys.argv[1] if len(sys.argv) > 1 else "Text field", "", tell_when_ready)


def show_first():
    if os.environ.get("VRELL_FIELD_MAXIMIZED") == "1":
        window.maximize()
    window.show_all()
    entry.grab_focus()


GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, lambda *_: Gtk.main_quit() or False)
second_title = os.environ.get("VRELL_FIELD_SECOND_WINDOW")
if second_title:
    second, second_entry = field_window(second_title, "second ")
    shown = []

    def show_first_once_second_is_active(*_):
        if not shown and second.is_active():
            shown.append(True)
            show_first()

    second.connect("notify::is-active", show_first_once_second_is_active)
    second.show_all()
    second_entry.grab_focus()
else:
    show_first()
Gtk.main()

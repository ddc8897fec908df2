#!/usr/bin/python3
# A GTK 3 window on the X11 display with one text field, as the application a
# user dictates into. It takes the keyboard focus itself (a display without a
# window manager gives it to nobody), prints "ready" once the field has it,
# "key NAME STATE" for each key press (NAME the keysym's name, STATE the
# modifier mask the key came with, in decimal), "text" with the field's text
# as a JSON string at every change and "activated" when Return confirms it;
# ends when its standard input closes. With "--stall-ms N" it stops reading its events for
# N ms in the handler of the first key it is given, as a busy application
# does.
import argparse
import json
import os
import sys
import time

os.environ["GDK_BACKEND"] = "x11"
import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--stall-ms", type=int, default=0)
options = parser.parse_args()

window = Gtk.Window(title="Text field")
entry = Gtk.Entry()
window.add(entry)
window.set_default_size(400, 80)
told = False
stall_seconds = options.stall_ms / 1000


def tell_when_ready(*_):
    global told
    if not told and window.is_active() and entry.has_focus():
        told = True
        print("ready", flush=True)


def take_focus(*_):
    window.get_window().focus(Gdk.CURRENT_TIME)
    return False


def tell_key(_, event):
    global stall_seconds
    print("key", Gdk.keyval_name(event.keyval), int(event.state), flush=True)
    if stall_seconds:
        time.sleep(stall_seconds)
        stall_seconds = 0
    return False


window.connect("notify::is-active", tell_when_ready)
window.connect("map-event", take_focus)
window.connect("key-press-event", tell_key)
entry.connect("changed", lambda field: print("text", json.dumps(field.get_text()), flush=True))
entry.connect("notify::has-focus", tell_when_ready)
entry.connect("activate", lambda _: print("activated", flush=True))
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, lambda *_: Gtk.main_quit() or False)
window.show_all()
entry.grab_focus()
Gtk.main()

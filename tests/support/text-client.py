# A GTK3 test window that reports what it receives, for the tests that check what an application
# gets from the host's input (X11 under GDK_BACKEND=x11, or Wayland on the headless compositor).
#
#   text-client.py [--fullscreen-area X]
#
# The window holds a multi-line text view (line feed and tab land in it as text) that takes the
# keyboard focus at start. With --fullscreen-area X the window goes fullscreen on the monitor
# whose left edge is at X and a drawing area fills it, the text view lying over it; pointer
# coordinates are then the monitor's own. Pointer events are reported wherever they land (over
# the text view too) and never reach the text view, so the text cursor stays at the end.
#
# One line per event, flushed:
#   ready                               once the window is mapped and has the keyboard focus
#   fullscreen X Y W H                  (--fullscreen-area) once the window covers that monitor
#   key-press NAME KEYVAL STATE         the key symbol's name ("-" when it has none), its keyval
#   key-release NAME KEYVAL STATE       in decimal, and the modifier and button bits held before
#   button-press X Y BUTTON STATE       X, Y: the pixel holding the point (floored), in the
#   button-release X Y BUTTON STATE     window's coordinates
#   motion X Y FX FY                    the pixel, then the point as received (sub-pixel)
#   scroll DX DY | scroll-step DIR
#   focus-in | focus-out
#   text "JSON"                         the whole buffer as a JSON string, on request
#
# Requests, one a line on stdin:
#   text    prints the buffer ('text' line above)
#   clear   empties the buffer (prints 'cleared' once done)
# The client ends when its stdin closes.
import json
import math
import os
import sys

import gi
gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gtk, Gdk, GLib

area_x = None
if '--fullscreen-area' in sys.argv:
    area_x = int(sys.argv[sys.argv.index('--fullscreen-area') + 1])


def say(*words):
    print(*words, flush=True)


def key_line(kind, event):
    name = Gdk.keyval_name(event.keyval) or '-'
    say(kind, name, event.keyval, int(event.state))
    return False


def pixel(value):
    return int(math.floor(value))


window = Gtk.Window(title='text-client')
window.set_default_size(480, 320)
view = Gtk.TextView()
view.set_accepts_tab(True)
view.set_wrap_mode(Gtk.WrapMode.CHAR)
buffer = view.get_buffer()
scroller = Gtk.ScrolledWindow()
scroller.add(view)

if area_x is None:
    window.add(scroller)
else:
    area = Gtk.EventBox()
    overlay = Gtk.Overlay()
    overlay.add(area)
    scroller.set_size_request(320, 120)
    scroller.set_halign(Gtk.Align.START)
    scroller.set_valign(Gtk.Align.START)
    scroller.set_margin_start(200)
    scroller.set_margin_top(200)
    overlay.add_overlay(scroller)
    window.add(overlay)
    area.add_events(Gdk.EventMask.POINTER_MOTION_MASK | Gdk.EventMask.BUTTON_PRESS_MASK |
                    Gdk.EventMask.BUTTON_RELEASE_MASK | Gdk.EventMask.SCROLL_MASK |
                    Gdk.EventMask.SMOOTH_SCROLL_MASK)


# The event's point in the window's coordinates, whichever of its widgets it reached.
def in_window(event):
    x, y = event.x, event.y
    top = window.get_window()
    w = event.window
    while w is not None and w != top:
        x, y = w.coords_to_parent(x, y)
        w = w.get_parent()
    return (x, y) if w == top else None


# Pointer events are reported in the window's coordinates (the monitor's, when fullscreen) and
# taken before any widget sees them, so that the pointer never moves the text cursor.
def pointer_event(widget, event):
    kind = event.type
    if kind in (Gdk.EventType.BUTTON_PRESS, Gdk.EventType.BUTTON_RELEASE,
                Gdk.EventType.MOTION_NOTIFY):
        point = in_window(event)
        if point is None:
            return False
        x, y = point
        if kind == Gdk.EventType.MOTION_NOTIFY:
            say('motion', pixel(x), pixel(y), '%.3f' % x, '%.3f' % y)
        else:
            say('button-press' if kind == Gdk.EventType.BUTTON_PRESS else 'button-release',
                pixel(x), pixel(y), event.get_button()[1], int(event.get_state()[1]))
        return True
    if kind in (Gdk.EventType._2BUTTON_PRESS, Gdk.EventType._3BUTTON_PRESS):
        return True
    if kind == Gdk.EventType.SCROLL:
        if event.direction == Gdk.ScrollDirection.SMOOTH:
            ok, dx, dy = event.get_scroll_deltas()
            say('scroll', dx, dy)
        else:
            say('scroll-step', event.direction.value_nick)
        return True
    return False


window.add_events(Gdk.EventMask.POINTER_MOTION_MASK | Gdk.EventMask.BUTTON_PRESS_MASK |
                  Gdk.EventMask.BUTTON_RELEASE_MASK | Gdk.EventMask.SCROLL_MASK |
                  Gdk.EventMask.SMOOTH_SCROLL_MASK)


def every_event(event):
    if not pointer_event(window, event):
        Gtk.main_do_event(event)


Gdk.event_handler_set(every_event)
# On the window, before the text view handles the key.
window.connect('key-press-event', lambda w, e: key_line('key-press', e))
window.connect('key-release-event', lambda w, e: key_line('key-release', e))

state = {'mapped': False, 'ready': False, 'fullscreen': False, 'monitor': None}


def maybe_ready():
    if not state['ready'] and state['mapped'] and window.has_toplevel_focus():
        state['ready'] = True
        say('ready')


def focused_in(widget, event):
    say('focus-in')
    GLib.idle_add(lambda: maybe_ready() and False)
    return False


def mapped(widget, event):
    # On Wayland present() maps the window again: once is enough, or the two never end.
    if state['mapped']:
        return False
    state['mapped'] = True
    view.grab_focus()
    window.present()
    GLib.idle_add(lambda: maybe_ready() and False)
    return False


window.connect('focus-in-event', focused_in)
window.connect('focus-out-event', lambda w, e: say('focus-out') and False)
window.connect('map-event', mapped)


# By size: on Wayland the client learns which monitor shows it only later, if at all.
def configured(widget, event):
    g = state['monitor']
    if not state['fullscreen'] and g is not None and (event.width, event.height) == (g.width, g.height):
        state['fullscreen'] = True
        say('fullscreen', g.x, g.y, event.width, event.height)
    return False


window.connect('configure-event', configured)


def place():
    display = Gdk.Display.get_default()
    for i in range(display.get_n_monitors()):
        g = display.get_monitor(i).get_geometry()
        if g.x == area_x:
            state['monitor'] = g
            window.fullscreen_on_monitor(window.get_screen(), i)
            say('monitor', g.x, g.y, g.width, g.height)
            return False
    # The compositor may not have told this client of a monitor made a moment ago: ask again.
    GLib.timeout_add(50, place)
    return False


pending = bytearray()


def requested(fd, condition):
    chunk = os.read(fd, 4096) if condition & GLib.IO_IN else b''
    if not chunk:
        Gtk.main_quit()
        return False
    pending.extend(chunk)
    while b'\n' in pending:
        end = pending.index(b'\n')
        request = pending[:end].decode('utf-8', 'replace').strip()
        del pending[:end + 1]
        if request == 'text':
            start, finish = buffer.get_bounds()
            say('text', json.dumps(buffer.get_text(start, finish, True), ensure_ascii=False))
        elif request == 'clear':
            buffer.set_text('')
            say('cleared')
    return True


GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, 0, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, requested)
window.connect('destroy', Gtk.main_quit)
window.show_all()
if area_x is not None:
    GLib.idle_add(place)
Gtk.main()

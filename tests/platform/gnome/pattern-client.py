# A Wayland client for the GNOME backend tests: fullscreen on the monitor whose left edge is at
# the x given on the command line, it shows four quadrants (red, green / blue, white) and prints
# 'fullscreen X Y W H' once it covers that monitor, then one line per input event it receives
# ("button-press X Y BUTTON STATE", "motion X Y", "key-press NAME STATE", "key-release NAME
# STATE", with the key symbol's name and the modifier and button bits held before the event,
# "scroll DX DY", "focus-in" and "focus-out" as the keyboard focus comes and goes); with --animate
# the first quadrant changes every frame. With --at X,Y,W,H it does not look for the monitor in
# the toolkit's list but moves into that area and asks the window manager for fullscreen there:
# GTK on X11 lists only monitors with a connected output, which a monitor over a grown
# framebuffer (or on a free output of Xorg's dummy driver) does not have.
import sys
import gi
gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gtk, Gdk, GLib

target_x = int(sys.argv[1])
animate = '--animate' in sys.argv
at = None
for arg in sys.argv:
    if arg.startswith('--at='):
        at = [int(v) for v in arg[len('--at='):].split(',')]


def say(*words):
    print(*words, flush=True)


window = Gtk.Window(title='pattern')
css = Gtk.CssProvider()
css.load_from_data(b"""
.q0 { background-color: #ff0000; } .q1 { background-color: #00ff00; }
.q2 { background-color: #0000ff; } .q3 { background-color: #ffffff; }
.flip .q0 { background-color: #00ffff; }
""")
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                         Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
# Plain boxes with CSS backgrounds: no cairo bindings needed.
area = Gtk.EventBox()
grid = Gtk.Grid(row_homogeneous=True, column_homogeneous=True)
for i in range(4):
    box = Gtk.Box(hexpand=True, vexpand=True)
    box.get_style_context().add_class('q%d' % i)
    grid.attach(box, i % 2, i // 2, 1, 1)
area.add(grid)
area.set_can_focus(True)
area.add_events(Gdk.EventMask.POINTER_MOTION_MASK | Gdk.EventMask.BUTTON_PRESS_MASK |
                Gdk.EventMask.BUTTON_RELEASE_MASK | Gdk.EventMask.KEY_PRESS_MASK |
                Gdk.EventMask.KEY_RELEASE_MASK | Gdk.EventMask.SCROLL_MASK |
                Gdk.EventMask.SMOOTH_SCROLL_MASK)


# Smooth scrolling as its deltas, positive down and right; a scroll by steps as its direction.
def scrolled(widget, event):
    if event.direction == Gdk.ScrollDirection.SMOOTH:
        ok, dx, dy = event.get_scroll_deltas()
        say('scroll', dx, dy)
    else:
        say('scroll-step', event.direction.value_nick)
    return False


area.connect('scroll-event', scrolled)
area.connect('button-press-event', lambda w, e: say('button-press', round(e.x), round(e.y), e.button, int(e.state)))
area.connect('button-release-event', lambda w, e: say('button-release', round(e.x), round(e.y), e.button, int(e.state)))
area.connect('motion-notify-event', lambda w, e: say('motion', round(e.x), round(e.y)))
window.connect('key-press-event', lambda w, e: say('key-press', Gdk.keyval_name(e.keyval), int(e.state)))
window.connect('key-release-event', lambda w, e: say('key-release', Gdk.keyval_name(e.keyval), int(e.state)))
window.connect('focus-in-event', lambda w, e: say('focus-in'))
window.connect('focus-out-event', lambda w, e: say('focus-out'))
shown = [False]


target = [None]


# By size: on Wayland the client learns which monitor shows it only later, if at all.
def configured(widget, event):
    g = target[0]
    if not shown[0] and g is not None and (event.width, event.height) == (g.width, g.height):
        shown[0] = True
        say('fullscreen', g.x, g.y, event.width, event.height)
    return False


window.connect('configure-event', configured)
window.add(area)
window.show_all()


def place():
    display = Gdk.Display.get_default()
    for i in range(display.get_n_monitors()):
        g = display.get_monitor(i).get_geometry()
        if g.x == target_x:
            target[0] = g
            window.fullscreen_on_monitor(window.get_screen(), i)
            say('monitor', g.x, g.y, g.width, g.height)
            return False
    # The compositor may not have told this client of a monitor made a moment ago: ask again.
    GLib.timeout_add(50, place)
    return False


# On a timer: the frame clock's tick callbacks stopped after a few frames on a virtual monitor.
def flip():
    style = window.get_style_context()
    if style.has_class('flip'):
        style.remove_class('flip')
    else:
        style.add_class('flip')
    return True


if animate:
    GLib.timeout_add(16, flip)
def place_at():
    g = Gdk.Rectangle()
    g.x, g.y, g.width, g.height = at
    target[0] = g
    window.move(g.x + 10, g.y + 10)
    window.fullscreen()
    say('monitor', g.x, g.y, g.width, g.height)
    return False


GLib.idle_add(place if at is None else place_at)
Gtk.main()

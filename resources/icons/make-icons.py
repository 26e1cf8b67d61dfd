#!/usr/bin/env python3
"""Writes the application's scalable icon and the tray's symbolic icon from the tray glyph.

The glyph is drawn with strokes and a knock-out round the pencil. A symbolic icon is recoloured
by filling every path with the panel's colour, so there every stroke becomes a filled outline and
the knock-out a clip. Run it again after changing the glyph; its output is kept in the tree.
"""
import math
import sys

SIZE = 18.0
TILE = "#2f6fde"


def cubic(p0, p1, p2, p3, n=48):
    pts = []
    for i in range(n + 1):
        t = i / n
        u = 1 - t
        pts.append(tuple(u**3 * a + 3 * u * u * t * b + 3 * u * t * t * c + t**3 * d
                         for a, b, c, d in zip(p0, p1, p2, p3)))
    return pts


def quad(p0, c, p1, n=12):
    return cubic(p0, tuple(a + 2 / 3 * (b - a) for a, b in zip(p0, c)),
                 tuple(a + 2 / 3 * (b - a) for a, b in zip(p1, c)), p1, n)


def arc(cx, cy, r, a0, a1, n=16):
    return [(cx + r * math.cos(a0 + (a1 - a0) * i / n), cy + r * math.sin(a0 + (a1 - a0) * i / n))
            for i in range(n + 1)]


def pencil():
    pts = arc(10.9146, 10.8963, 0.37, 5.24471440224296, 2.5394540616517496)
    segments = [("L", (12.5903, 13.9877)), ("Q", (12.9094, 14.4520), (13.3116, 14.8271)),
                ("L", (14.5741, 16.0043)), ("Q", (14.9544, 16.3590), (15.3090, 15.9787)),
                ("L", (16.2911, 14.9255)), ("Q", (16.6457, 14.5452), (16.2654, 14.1906)),
                ("L", (15.0030, 13.0133)), ("Q", (14.6007, 12.6382), (14.1153, 12.3523))]
    for s in segments:
        pts += [s[1]] if s[0] == "L" else quad(pts[-1], s[1], s[2])[1:]
    return pts


SWOOSH_1 = [((10.354, 10.836), (6.836, 10.906), (4.132, 8.350), (4.682, 5.037)),
            ((4.682, 5.037), (7.157, 5.072), (10.317, 6.764), (11.397, 9.450))]
SWOOSH_2 = [((4.029, 4.106), (5.499, 6.397), (7.392, 9.019), (10.202, 10.057))]
BAND = ((11.8083, 12.8500), (12.9258, 11.6516))


def hull(points):
    pts = sorted(set(points))
    cross = lambda o, a, b: (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])
    lower, upper = [], []
    for p in pts:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(pts):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return lower[:-1] + upper[:-1]


def grown(points, r):
    """The convex outline `points` encloses, grown by r (round corners)."""
    return hull([(x + r * math.cos(k * math.pi / 16), y + r * math.sin(k * math.pi / 16))
                 for x, y in points for k in range(32)])


def shrunk(points, r):
    """A convex outline moved inwards by r along its vertex normals."""
    ring = hull(points)
    out = []
    for i, (x, y) in enumerate(ring):
        px, py = ring[i - 1]
        nx, ny = ring[(i + 1) % len(ring)]
        dx, dy = nx - px, ny - py
        length = math.hypot(dx, dy) or 1
        out.append((x - r * dy / length, y + r * dx / length))
    return out


def stroke_outline(points, width):
    """A round-capped stroke along an open polyline, as one closed outline."""
    h = width / 2
    left, right = [], []
    for i, (x, y) in enumerate(points):
        a = points[max(i - 1, 0)]
        b = points[min(i + 1, len(points) - 1)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy) or 1
        left.append((x - h * dy / length, y + h * dx / length))
        right.append((x + h * dy / length, y - h * dx / length))
    def cap(centre, start):
        a0 = math.atan2(start[1] - centre[1], start[0] - centre[0])
        return arc(centre[0], centre[1], h, a0, a0 - math.pi, 12)[1:-1]
    return left + cap(points[-1], left[-1]) + right[::-1] + cap(points[0], right[0])


def rounded_square(x, y, side, radius):
    pts = []
    corners = [(x + side - radius, y + radius, -math.pi / 2), (x + side - radius, y + side - radius, 0),
               (x + radius, y + side - radius, math.pi / 2), (x + radius, y + radius, math.pi)]
    for cx, cy, a in corners:
        pts += arc(cx, cy, radius, a, a + math.pi / 2, 8)
    return pts


def d(points):
    # y grows upwards in the glyph's frame and downwards in SVG.
    return "M" + " L".join(f"{x:.3f} {SIZE - y:.3f}" for x, y in points) + " Z"


def symbolic():
    curve = lambda segments: [p for i, s in enumerate(segments) for p in cubic(*s)[(1 if i else 0):]]
    pen = pencil()
    knockout = grown(pen, 1.43)
    shapes = [
        (d(rounded_square(0.68, 0.68, 15.84, 4.27)) + " " + d(rounded_square(1.92, 1.92, 13.36, 3.03)), True),
        (d(stroke_outline(curve(SWOOSH_1), 1.12)), False),
        (d(stroke_outline(curve(SWOOSH_2), 0.94)), False),
    ]
    cut = [f'<path d="{d(rounded_square(-1, -1, 20, 0))} {d(knockout)}" clip-rule="evenodd"/>']
    evenodd = ' fill-rule="evenodd"'
    body = "\n".join(f'    <path d="{p}"{evenodd if even else ""}/>' for p, even in shapes)
    pen_ring = d(grown(pen, 0.55)) + " " + d(shrunk(pen, 0.55))
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 18 18">
  <clipPath id="knockout">{cut[0]}</clipPath>
  <g clip-path="url(#knockout)">
{body}
  </g>
  <path d="{pen_ring}" fill-rule="evenodd"/>
  <path d="{d(stroke_outline(list(BAND), 0.84))}"/>
</svg>
'''


def application():
    f = lambda p: f"{p[0]} {SIZE - p[1]:.4f}"
    swoosh = lambda segs: "M" + f(segs[0][0]) + "".join(" C" + ", ".join(f(p) for p in s[1:]) for s in segs)
    pen = "M" + f(pencil()[0]) + " A0.37 0.37 0 0 1 " + f(pencil()[16]) + " L" + \
        " L".join(f(p) for p in pencil()[17:]) + " Z"
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 18 18">
  <rect width="18" height="18" rx="4" fill="{TILE}"/>
  <g fill="none" stroke="#ffffff" stroke-linecap="round" stroke-linejoin="round">
    <rect x="1.3" y="2.1" width="14.6" height="14.6" rx="3.65" stroke-width="1.24"/>
    <path d="{swoosh(SWOOSH_1)}" stroke-width="1.12"/>
    <path d="{swoosh(SWOOSH_2)}" stroke-width="0.94"/>
    <path d="{pen}" fill="{TILE}" stroke="{TILE}" stroke-width="2.86"/>
    <path d="{pen}" stroke-width="1.1"/>
    <path d="M{f(BAND[0])} L{f(BAND[1])}" stroke-width="0.84"/>
  </g>
</svg>
'''


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    open(f"{folder}/com.tallowfen.SlatewickNova.svg", "w").write(application())
    open(f"{folder}/com.tallowfen.SlatewickNova-symbolic.svg", "w").write(symbolic())

# Writes the icon SVGs of this folder. Every icon is drawn here from scratch on a
# 24 x 24 grid. Colour roles, replaced when an icon is drawn: "@1" the main
# colour, "@2" the back of a filled symbol, "@3" the glyph cut out of that back
# (drawn in the main colour in two-colour mode), "@4" an underlay drawn only in
# two-colour mode. Run from src/ui/kit: python3 icons/generate_icons.py
import math, os
S = 'fill="none" stroke="@1" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"'
def st(d, role="@1", w=2):
    return f'<path d="{d}" fill="none" stroke="{role}" stroke-width="{w}" stroke-linecap="round" stroke-linejoin="round"/>'
def fl(d, role="@1"):
    return f'<path d="{d}" fill="{role}"/>'
def circ(cx, cy, r, role="@1", fill=False, w=2):
    if fill: return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{role}"/>'
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="none" stroke="{role}" stroke-width="{w}"/>'
def rect(x, y, w, h, rx, role="@1", fill=True, sw=2):
    if fill: return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="{role}"/>'
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="none" stroke="{role}" stroke-width="{sw}" stroke-linejoin="round"/>'
def poly(points):
    return "M" + " L".join(f"{x:.2f} {y:.2f}" for x, y in points) + "Z"
def star(cx=12, cy=12.6, ro=9.6, ri=4.1):
    pts = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        r = ro if i % 2 == 0 else ri
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return poly(pts)
def gear():
    pts = []
    n = 8
    for i in range(n):
        base = i * 2 * math.pi / n
        for da, r in ((-0.2, 7.4), (-0.14, 10), (0.14, 10), (0.2, 7.4)):
            a = base + da
            pts.append((12 + r * math.cos(a), 12 + r * math.sin(a)))
    return poly(pts)
def octagon(r=10.6):
    return poly([(12 + r * math.cos(math.pi / 8 + i * math.pi / 4), 12 + r * math.sin(math.pi / 8 + i * math.pi / 4)) for i in range(8)])

mag = circ(10.5, 10.5, 6.5) + st("M15.3 15.3L20.5 20.5", w=2.4)
eye = st("M2.5 12C4.5 8 8 5.5 12 5.5s7.5 2.5 9.5 6.5c-2 4-5.5 6.5-9.5 6.5S4.5 16 2.5 12z") + circ(12, 12, 3)
box = st("M8 9H6.5A1.5 1.5 0 0 0 5 10.5v9A1.5 1.5 0 0 0 6.5 21h11a1.5 1.5 0 0 0 1.5-1.5v-9A1.5 1.5 0 0 0 17.5 9H16")
person = circ(12, 10, 3.2) + st("M6.2 18.6c1.3-2.3 3.4-3.4 5.8-3.4s4.5 1.1 5.8 3.4")
def wave(xs, hs, cy=12, w=2):
    return st(" ".join(f"M{x} {cy - h / 2:.1f}v{h}" for x, h in zip(xs, hs)), w=w)

icons = {
 "arrow.clockwise": st("M19 12a7 7 0 1 1-2.05-4.95") + st("M19 4v4h-4"),
 "arrow.down.circle": circ(12, 12, 9) + st("M12 7.5v8.5M8.5 12.5L12 16l3.5-3.5"),
 "arrow.right": st("M5 12h14M13 6l6 6-6 6"),
 "arrow.up.forward.app": st("M11 4H7a3 3 0 0 0-3 3v10a3 3 0 0 0 3 3h10a3 3 0 0 0 3-3v-4") + st("M14 4h6v6M20 4l-9 9"),
 "bubble.left": st("M12 4c4.7 0 8.5 3 8.5 6.8s-3.8 6.7-8.5 6.7c-1 0-2-.1-2.9-.4L5 19l.8-3.6C4.4 14.2 3.5 12.6 3.5 10.8 3.5 7 7.3 4 12 4z"),
 "checkmark.circle.fill": circ(12, 12, 10, "@2", True) + st("M7.5 12.4l3 3 6-6.4", "@3", 2.2),
 "chevron.compact.left": st("M14.5 4.5L9.5 12l5 7.5"),
 "chevron.compact.right": st("M9.5 4.5l5 7.5-5 7.5"),
 "chevron.down": st("M6 9l6 6 6-6"),
 "chevron.up": st("M6 15l6-6 6 6"),
 "chevron.left": st("M15 6l-6 6 6 6"),
 "chevron.right": st("M9 6l6 6-6 6"),
 "circle": circ(12, 12, 9, "@4", True) + circ(12, 12, 9.5),
 "circle.grid.3x2.fill": "".join(circ(x, y, 2.6, "@1", True) for y in (8.5, 15.5) for x in (5, 12, 19)),
 "clock": circ(12, 12, 9) + st("M12 7v5l3.5 2"),
 "exclamationmark.circle.fill": circ(12, 12, 10, "@2", True) + st("M12 6.8v6.4", "@3", 2.4) + circ(12, 17, 1.4, "@3", True),
 "exclamationmark.triangle.fill": fl("M10.3 3.9a2 2 0 0 1 3.4 0l8.1 14.1a2 2 0 0 1-1.7 3H3.9a2 2 0 0 1-1.7-3z", "@2") + st("M12 9v5", "@3", 2.4) + circ(12, 17.4, 1.3, "@3", True),
 "eye": eye,
 "eye.slash": eye + st("M4 4l16 16"),
 "film": rect(3, 4, 18, 16, 2, fill=False) + st("M7.5 4v16M16.5 4v16", w=1.6) + st("M3 8.5h4.5M3 12h4.5M3 15.5h4.5M16.5 8.5H21M16.5 12H21M16.5 15.5H21", w=1.4),
 "film.stack": rect(3, 8.5, 18, 12.5, 2, fill=False) + st("M7.5 8.5V21M16.5 8.5V21", w=1.6) + st("M5 5.5h14M7 2.5h10"),
 "gearshape": st(gear(), w=1.8) + circ(12, 12, 3, w=1.8),
 "info.circle.fill": circ(12, 12, 10, "@2", True) + st("M12 11v6", "@3", 2.4) + circ(12, 7.4, 1.4, "@3", True),
 "magnifyingglass": mag,
 "minus.magnifyingglass": mag + st("M7.5 10.5h6"),
 "plus.magnifyingglass": mag + st("M7.5 10.5h6M10.5 7.5v6"),
 "pause.circle.fill": circ(12, 12, 10, "@2", True) + rect(8.6, 7.5, 2.6, 9, 1, "@3") + rect(12.8, 7.5, 2.6, 9, 1, "@3"),
 "pause.fill": rect(6, 4, 4.5, 16, 1.5) + rect(13.5, 4, 4.5, 16, 1.5),
 "pencil.circle.fill": circ(12, 12, 10, "@2", True) + st("M8 16l.8-3.2 6.5-6.5 2.4 2.4-6.5 6.5zM13.8 7.8l2.4 2.4", "@3", 1.6),
 "person.crop.circle": circ(12, 12, 9.5) + person,
 "person.crop.circle.badge.plus": circ(10.5, 13, 8.5) + circ(10.5, 11.2, 2.8) + st("M5.6 18.9c1.1-2 2.9-3 4.9-3s3.8 1 4.9 3") + st("M19.5 1.5v6M16.5 4.5h6"),
 "person.fill.viewfinder": st("M3 8V5a2 2 0 0 1 2-2h3M16 3h3a2 2 0 0 1 2 2v3M21 16v3a2 2 0 0 1-2 2h-3M8 21H5a2 2 0 0 1-2-2v-3") + circ(12, 9.8, 3, "@1", True) + fl("M6.8 18c.8-2.6 2.9-4 5.2-4s4.4 1.4 5.2 4z"),
 "play.fill": fl("M7 4.6v14.8a1 1 0 0 0 1.5.9l11.8-7.4a1 1 0 0 0 0-1.8L8.5 3.7A1 1 0 0 0 7 4.6z"),
 "play.rectangle.fill": rect(2, 4, 20, 16, 3, "@2") + fl("M10 8.3v7.4l6.2-3.7z", "@3"),
 "plus": st("M12 5v14M5 12h14"),
 "questionmark.circle": circ(12, 12, 9.5) + st("M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.6v.6") + circ(12, 17, 1.2, "@1", True),
 "square.and.arrow.down": box + st("M12 3v11M8.5 10.5L12 14l3.5-3.5"),
 "square.and.arrow.up": box + st("M12 14V3M8.5 6.5L12 3l3.5 3.5"),
 "square.grid.2x2": "".join(rect(x, y, 7, 7, 1.8, fill=False) for y in (3.5, 13.5) for x in (3.5, 13.5)),
 "star": st(star(), w=1.8),
 "star.fill": f'<path d="{star()}" fill="@1" stroke="@1" stroke-width="1.2" stroke-linejoin="round"/>',
 "stop.fill": rect(5, 5, 14, 14, 2.5),
 "text.badge.xmark": st("M3 6h12M3 11h9M3 16h6") + st("M15 14l6 6M21 14l-6 6"),
 "trash": st("M4 6.5h16M9.5 6.5v-2a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v2M6 6.5l1 13a1.5 1.5 0 0 0 1.5 1.5h7a1.5 1.5 0 0 0 1.5-1.5l1-13M10 10.5V17M14 10.5V17"),
 "tray.and.arrow.down": st("M3 14l2.2-6.2A1.5 1.5 0 0 1 6.6 6.8H8M16 6.8h1.4a1.5 1.5 0 0 1 1.4 1L21 14v5a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM3 14h5l1 2h6l1-2h5") + st("M12 2.5v9M9 8.5l3 3 3-3"),
 "waveform": wave([3, 6, 9, 12, 15, 18, 21], [4, 10, 16, 8, 14, 6, 3]),
 "waveform.badge.magnifyingglass": wave([2.5, 5.5, 8.5, 11.5], [5, 12, 16, 7], cy=11) + circ(16.5, 15, 3.8) + st("M19.3 17.8L22 20.5", w=2.2),
 "wrench.and.screwdriver": st("M4.5 4.5l3 3", w=3.2) + st("M7.5 7.5l12 12", w=1.6) + st("M4.5 19.5l8.7-8.7", w=2.6) + st("M13.2 10.8a4 4 0 0 1 5.3-6.2l-2.6 2.6.5 2 2 .5 2.6-2.6a4 4 0 0 1-6.2 5.3"),
 "xmark": st("M6 6l12 12M18 6L6 18"),
 "xmark.circle.fill": circ(12, 12, 10, "@2", True) + st("M8.5 8.5l7 7M15.5 8.5l-7 7", "@3", 2.2),
 "xmark.octagon.fill": fl(octagon(), "@2") + st("M8.5 8.5l7 7M15.5 8.5l-7 7", "@3", 2.2),
 # Our own key: the magic wand of the style banner, with its glints.
 "kavri.wand": st("M4 20L14.5 9.5", w=2.4) + st("M14.5 9.5l2-2", w=3.2) + st("M18.5 2.5v5M16 5h5", w=1.6) + st("M20.5 10.5v3M19 12h3", w=1.4) + st("M10 2.5v3M8.5 4h3", w=1.4),
}
out = "icons"
os.makedirs(out, exist_ok=True)
for name, body in icons.items():
    with open(os.path.join(out, name + ".svg"), "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">{body}</svg>\n')
print(len(icons))

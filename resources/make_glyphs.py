#!/usr/bin/env python3
"""Writes the toolbar glyph strips (enabled look | disabled look) as SVG.

Each glyph is drawn once in a 16 x 16 (or 32 x 32) design space with named
colours; the disabled half repeats it in greys. Run from this folder."""
import os

ENABLED = {"o": "#000000", "a": "#ffff00", "b": "#0000ff", "c": "#ff0000",
           "d": "#ffffff", "e": "#008000", "f": "#808080", "g": "#00ffff"}
DISABLED = {k: ("#ffffff" if v == "#ffffff" else "#a0a0a0" if k != "o" else "#808080")
            for k, v in ENABLED.items()}

GLYPHS = {
    # folder being opened
    "logopen": (16, """
<path d="M1 4h5l1 1h6v2H4L1 13z" fill="{a}" stroke="{o}"/>
<path d="M1 13l3-6h11l-3 6z" fill="{a}" stroke="{o}"/>"""),
    # page with an N
    "nread": (16, """
<rect x="2.5" y="1.5" width="11" height="13" fill="{d}" stroke="{o}"/>
<path d="M5.5 11V5l5 6V5" fill="none" stroke="{b}" stroke-width="1.5"/>"""),
    # paper and pencil
    "mess": (16, """
<rect x="1.5" y="2.5" width="9" height="12" fill="{d}" stroke="{o}"/>
<path d="M3 5h6M3 7h6M3 9h4" stroke="{f}"/>
<path d="M8 12l6-7 1.5 1.5-6 7H8z" fill="{a}" stroke="{o}"/>"""),
    # speech balloon with a reply arrow
    "res": (16, """
<path d="M1.5 2.5h13v8h-7l-3 3v-3h-3z" fill="{d}" stroke="{o}"/>
<path d="M11 5H6l2-2M6 5l2 2" fill="none" stroke="{c}" stroke-width="1.2"/>"""),
    # notice board with a pin
    "freepost": (16, """
<rect x="1.5" y="2.5" width="13" height="10" fill="{a}" stroke="{o}"/>
<rect x="4" y="5" width="8" height="5" fill="{d}" stroke="{o}" stroke-width="0.6"/>
<circle cx="8" cy="4.5" r="1.5" fill="{c}" stroke="{o}" stroke-width="0.6"/>
<path d="M4 12.5l-1 3M12 12.5l1 3" stroke="{o}"/>"""),
    # thread list
    "messlist": (16, """
<path d="M2.5 2v11h2M4.5 7.5h2" fill="none" stroke="{o}"/>
<rect x="1" y="1" width="3" height="3" fill="{b}"/>
<rect x="6" y="6" width="3" height="3" fill="{e}"/>
<rect x="4" y="11" width="3" height="3" fill="{e}"/>
<path d="M10 2.5h5M11 7.5h4M9 12.5h6" stroke="{f}"/>"""),
    # envelope and pencil
    "mailwrite": (16, """
<rect x="0.5" y="3.5" width="11" height="8" fill="{d}" stroke="{o}"/>
<path d="M0.5 3.5l5.5 4 5.5-4" fill="none" stroke="{o}"/>
<path d="M9 14l5-6 1.5 1.5-5 6H9z" fill="{a}" stroke="{o}"/>"""),
    # floppy disk
    "fb": (16, """
<path d="M1.5 1.5h11l2 2v11h-13z" fill="{b}" stroke="{o}"/>
<rect x="4" y="2" width="7" height="4" fill="{d}"/>
<rect x="8.5" y="2.5" width="1.5" height="3" fill="{o}"/>
<rect x="3.5" y="8.5" width="9" height="5.5" fill="{d}" stroke="{o}" stroke-width="0.6"/>"""),
    # globe
    "bbs": (16, """
<circle cx="8" cy="8" r="6.5" fill="{g}" stroke="{o}"/>
<path d="M1.5 8h13M8 1.5v13" stroke="{o}" stroke-width="0.7"/>
<ellipse cx="8" cy="8" rx="3" ry="6.5" fill="none" stroke="{o}" stroke-width="0.7"/>
<path d="M3 4.5h10M3 11.5h10" stroke="{o}" stroke-width="0.7"/>"""),
    # door with an arrow
    "exit": (16, """
<rect x="2.5" y="1.5" width="8" height="13" fill="{f}" stroke="{o}"/>
<path d="M2.5 1.5l5 2v13l-5-2z" fill="{a}" stroke="{o}"/>
<path d="M9 8h6M13 6l2 2-2 2" fill="none" stroke="{c}" stroke-width="1.5"/>"""),
    # parcel being unpacked
    "ishunpack": (32, """
<path d="M3 13l13-6 13 6v13l-13 5-13-5z" fill="{a}" stroke="{o}" stroke-width="1.5"/>
<path d="M3 13l13 5 13-5M16 18v13" fill="none" stroke="{o}" stroke-width="1.5"/>
<path d="M16 1v11M11 7l5 5 5-5" fill="none" stroke="{c}" stroke-width="2.5"/>
<path d="M6 21l6 2.5M6 24l6 2.5" stroke="{b}" stroke-width="1.5"/>"""),
}


def strip(size, body):
    on = body.format(**ENABLED)
    off = body.format(**DISABLED)
    # The disabled look: a white emboss under the grey picture.
    emboss = body.format(**{k: "#ffffff" for k in ENABLED})
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{2 * size}" height="{size}" '
            f'viewBox="0 0 {2 * size} {size}">\n'
            f'<g>{on}</g>\n'
            f'<g transform="translate({size + 1} 1)">{emboss}</g>\n'
            f'<g transform="translate({size} 0)">{off}</g>\n</svg>\n')


def main():
    os.makedirs("glyphs", exist_ok=True)
    for name, (size, body) in GLYPHS.items():
        with open(f"glyphs/{name}.svg", "w") as f:
            f.write(strip(size, body))


if __name__ == "__main__":
    main()

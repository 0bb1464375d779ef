#!/usr/bin/env python3
"""Glyph advance tables for the text layout engine, read from the fonts the
application carries.

The faces come from the style sheets that declare them (@font-face rules with
url()s into node_modules or relative to the sheet), so a table always measures
the file the web view draws with. Prints one JSON object:
{"alphabet": "...", "tables": {"Family|weight|n or i": [advance or null, ...]}}
with each advance in thousandths of an em, rounded.

Usage: glyph_tables.py --modules ui/node_modules --css sheet.css [--css ...] [--out file]
"""

import argparse
import json
import os
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

ALPHABET = (
    " abcdefghijklmnopqrstuvwxyzåäöéü"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖÉÜ"
    "0123456789"
    ".,;:!?-\u2013\u2014\u201d\u201c\"'\u2019()/&%#@+*\u2026\u00b7\u2022"
)

# (family, weight, italic) of every table the layout engine looks up.
TABLES = [
    ("Instrument Serif", 400, False),
    ("Instrument Serif", 400, True),
    ("EB Garamond", 400, False),
    ("EB Garamond", 400, True),
    ("Fraunces Soft", 400, False),
    ("Fraunces Soft", 500, True),
    ("Bricolage Display", 400, False),
    ("Bricolage Display", 500, False),
    ("Bricolage Display", 800, False),
    ("Schibsted Grotesk", 400, False),
    ("Schibsted Grotesk", 500, False),
    ("Schibsted Grotesk", 600, False),
    ("Schibsted Grotesk", 700, False),
    ("Playfair Display", 400, False),
    ("Playfair Display", 400, True),
    ("Playfair Display", 700, False),
    # Stand-ins registered under the names of system families some looks use.
    ("Avenir Next", 400, False),
    ("Avenir Next", 700, False),
    ("Helvetica Neue", 400, False),
    ("Helvetica Neue", 700, False),
    ("Arial Black", 900, False),
    ("Bodoni 72", 400, False),
    ("Bodoni 72", 500, False),
    ("Bodoni 72", 500, True),
    ("Bodoni 72", 700, False),
    ("Georgia", 400, False),
    ("Georgia", 500, False),
    ("Georgia", 600, False),
    ("Noteworthy", 400, False),
    ("Times New Roman", 400, False),
    ("Times New Roman", 700, False),
]

FACE_RE = re.compile(r"@font-face\s*{([^}]*)}", re.S)
DECL_RE = re.compile(r"([a-zA-Z-]+)\s*:\s*([^;]+);?")
URL_RE = re.compile(r"url\(\s*(['\"]?)([^'\")]+)\1\s*\)")


class Face:
    def __init__(self, family, italic, weights, files):
        self.family = family
        self.italic = italic
        self.weights = weights  # (low, high)
        self.files = files


def parse_weight(text):
    parts = text.split()
    names = {"normal": 400, "bold": 700}
    values = [names[p] if p in names else int(float(p)) for p in parts]
    return (values[0], values[-1])


def resolve(url, sheet, modules):
    if url.startswith(("./", "../")):
        return os.path.normpath(os.path.join(os.path.dirname(sheet), url))
    if url.startswith("/"):
        return url
    return os.path.join(modules, url)


def read_faces(sheets, modules):
    faces = []
    for sheet in sheets:
        with open(sheet, encoding="utf-8") as handle:
            text = re.sub(r"/\*.*?\*/", "", handle.read(), flags=re.S)
        for body in FACE_RE.findall(text):
            decls = {k.strip().lower(): v.strip() for k, v in DECL_RE.findall(body)}
            family = decls.get("font-family", "").strip("'\" ")
            if not family or "src" not in decls:
                continue
            italic = decls.get("font-style", "normal").split()[0] in ("italic", "oblique")
            weights = parse_weight(decls.get("font-weight", "400"))
            files = [resolve(m[1], sheet, modules) for m in URL_RE.findall(decls["src"])]
            faces.append(Face(family, italic, weights, files))
    return faces


def weight_distance(face, weight):
    low, high = face.weights
    if low <= weight <= high:
        return 0
    return min(abs(weight - low), abs(weight - high))


def pick_faces(faces, family, weight, italic):
    """The faces the web view would use: the family, the style if declared,
    the nearest weight; every subset file of that weight."""
    own = [f for f in faces if f.family == family]
    if not own:
        return []
    styled = [f for f in own if f.italic == italic] or own
    best = min(weight_distance(f, weight) for f in styled)
    return [f for f in styled if weight_distance(f, weight) == best]


def load_font(path, face, weight):
    font = TTFont(path)
    if "fvar" in font:
        # Instancing only the alphabet's glyphs keeps the build quick.
        options = subset.Options()
        options.layout_features = []
        options.notdef_outline = True
        subsetter = subset.Subsetter(options)
        subsetter.populate(unicodes=[ord(c) for c in ALPHABET])
        subsetter.subset(font)
        axes = {a.axisTag: a for a in font["fvar"].axes}
        location = {}
        for tag, axis in axes.items():
            if tag == "wght":
                low, high = face.weights
                value = min(max(weight, low), high)
                location[tag] = min(max(value, axis.minValue), axis.maxValue)
            else:
                location[tag] = axis.defaultValue
        font = instancer.instantiateVariableFont(font, location)
    return font


def table_for(faces, family, weight, italic):
    chosen = pick_faces(faces, family, weight, italic)
    if not chosen:
        raise SystemExit(f"glyph_tables: no face declared for {family} {weight} {'italic' if italic else 'normal'}")
    fonts = []
    seen = set()
    for face in chosen:
        for path in face.files:
            if path in seen:
                continue
            seen.add(path)
            if not os.path.isfile(path):
                raise SystemExit(f"glyph_tables: font file missing: {path}")
            fonts.append(load_font(path, face, weight))
    row = []
    for char in ALPHABET:
        width = None
        for font in fonts:
            glyph = font.getBestCmap().get(ord(char))
            if glyph is not None:
                width = round(font["hmtx"][glyph][0] * 1000 / font["head"].unitsPerEm)
                break
        row.append(width)
    return row


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--modules", required=True)
    parser.add_argument("--css", action="append", required=True)
    parser.add_argument("--out")
    args = parser.parse_args(argv)
    faces = read_faces(args.css, args.modules)
    tables = {}
    for family, weight, italic in TABLES:
        key = f"{family}|{weight}|{'i' if italic else 'n'}"
        tables[key] = table_for(faces, family, weight, italic)
    text = json.dumps({"alphabet": ALPHABET, "tables": tables}, ensure_ascii=False, separators=(",", ":"))
    if args.out:
        with open(args.out, "w", encoding="utf-8") as handle:
            handle.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main(sys.argv[1:])

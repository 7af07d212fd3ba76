#!/usr/bin/env python3
"""Instances the window's variable fonts at fixed axis positions and cuts the
symbol fallback face down to the blocks the window draws from, and writes
them as one C++ source of byte arrays, so the program carries static fonts,
the toolkit needs no variation support, and no font file is read at run time
for symbols.

usage: instance_fonts.py OUTPUT.cpp FONT_DIR SYMBOL_FONT
"""
import io
import os
import sys
from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

# (entry name, package folder, file prefix, subsets, axis positions)
INSTANCES = [
    ("Inter", "inter", "inter", ["latin", "latin-ext", "cyrillic", "greek"], "standard",
     {"wght": 400, "opsz": 14}),
    ("Inter-Medium", "inter", "inter", ["latin", "latin-ext", "cyrillic", "greek"], "standard",
     {"wght": 500, "opsz": 14}),
    ("Inter-SemiBold", "inter", "inter", ["latin", "latin-ext", "cyrillic", "greek"], "standard",
     {"wght": 600, "opsz": 14}),
    ("Archivo-Display", "archivo", "archivo", ["latin", "latin-ext"], "standard",
     {"wght": 620, "wdth": 118}),
    ("GeistMono", "geist-mono", "geist-mono", ["latin", "latin-ext", "cyrillic"], "wght",
     {"wght": 400}),
    ("GeistMono-Medium", "geist-mono", "geist-mono", ["latin", "latin-ext", "cyrillic"], "wght",
     {"wght": 500}),
    ("GeistMono-Bold", "geist-mono", "geist-mono", ["latin", "latin-ext", "cyrillic"], "wght",
     {"wght": 700}),
]


# The symbol fallback follows the toolkit's text font in every family: what
# the built-in faces lack of the Latin, Greek and Cyrillic blocks (the display
# and mono faces carry fewer scripts than the text face), punctuation,
# currency, arrows, mathematical and technical signs, shapes, symbols and
# dingbats. It has no Arabic or CJK letters: those come from the system fonts
# after it.
SYMBOL_BLOCKS = [
    (0x0020, 0x024F), (0x0370, 0x03FF), (0x0400, 0x052F), (0x2000, 0x206F), (0x20A0, 0x20CF),
    (0x2100, 0x214F), (0x2190, 0x21FF), (0x2200, 0x22FF), (0x2300, 0x23FF), (0x25A0, 0x25FF),
    (0x2600, 0x26FF), (0x2700, 0x27BF), (0x27F0, 0x27FF),
]


def symbol_subset(path):
    font = TTFont(path)
    options = subset.Options()
    options.layout_features = []  # the toolkit neither shapes nor kerns with them
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.drop_tables += ["FFTM"]
    cutter = subset.Subsetter(options)
    cutter.populate(unicodes=[c for first, last in SYMBOL_BLOCKS for c in range(first, last + 1)])
    cutter.subset(font)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def instance(path, axes):
    font = TTFont(path)
    static = instancer.instantiateVariableFont(font, axes)
    out = io.BytesIO()
    static.flavor = None
    static.save(out)
    return out.getvalue()


def c_array(name, data):
    lines = []
    for i in range(0, len(data), 24):
        lines.append(",".join(str(b) for b in data[i:i + 24]))
    return "alignas(4) const unsigned char %s[%d] = {\n%s\n};\n" % (name, len(data), ",\n".join(lines))


def main():
    output, font_dir, symbol_font = sys.argv[1], sys.argv[2], sys.argv[3]
    parts = ['#include "kelvane_launcher_ui/toolkit/builtin_fonts.hpp"\n',
             "namespace kelvane_launcher_ui::builtin_fonts {\nnamespace {\n"]
    table = []
    for idx, (entry, package, prefix, subsets, kind, axes) in enumerate(INSTANCES):
        pieces = []
        for sidx, subset in enumerate(subsets):
            path = "%s/@fontsource-variable/%s/files/%s-%s-%s-normal.woff2" % (
                font_dir, package, prefix, subset, kind)
            data = instance(path, axes)
            name = "font_%d_%d" % (idx, sidx)
            parts.append(c_array(name, data))
            pieces.append("{%s, sizeof(%s)}" % (name, name))
        table.append((entry, pieces))
    for idx, (entry, pieces) in enumerate(table):
        parts.append("const Piece pieces_%d[] = {%s};\n" % (idx, ", ".join(pieces)))
    parts.append(c_array("symbols", symbol_subset(symbol_font)))
    parts.append("}  // namespace\n\nPiece symbol_subset() { return {symbols, sizeof(symbols)}; }\n\n"
                 "const std::array<Instance, 7>& instances() {\n"
                 "  static const std::array<Instance, 7> all{{\n")
    for idx, (entry, pieces) in enumerate(table):
        parts.append('      {"%s", {pieces_%d, %d}},\n' % (entry, idx, len(pieces)))
    parts.append("  }};\n  return all;\n}\n\n}  // namespace kelvane_launcher_ui::builtin_fonts\n")
    with open(output + ".tmp", "w") as f:
        f.write("".join(parts))
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Instances the window's variable fonts at fixed axis positions and writes
them as one C++ source of byte arrays, so the program carries static fonts
and the toolkit needs no variation support.

usage: instance_fonts.py OUTPUT.cpp FONT_DIR
"""
import io
import sys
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
    output, font_dir = sys.argv[1], sys.argv[2]
    parts = ['#include "kelvane_launcher_ui/builtin_fonts.hpp"\n',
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
    parts.append("}  // namespace\n\nconst std::array<Instance, 7>& instances() {\n"
                 "  static const std::array<Instance, 7> all{{\n")
    for idx, (entry, pieces) in enumerate(table):
        parts.append('      {"%s", {pieces_%d, %d}},\n' % (entry, idx, len(pieces)))
    parts.append("  }};\n  return all;\n}\n\n}  // namespace kelvane_launcher_ui::builtin_fonts\n")
    with open(output + ".tmp", "w") as f:
        f.write("".join(parts))
    import os
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()

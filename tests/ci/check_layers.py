#!/usr/bin/env python3
"""Fails where a source of a layer of src/ includes a header of a layer above
it. Bottom up: settings, platform (the operating system, which includes
nothing of the tool's above it), rewrite, then the walk (search) and what
the preview adds (its account is one of rewrite's run observers), both of
which update scripts through rewrite, and the program (app) over them all.

    check_layers.py [src]

Prints each include that runs back up, as path:line, and exits with 1 if
there is one.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from source_text import read_source  # noqa: E402

LAYERS = ["settings", "platform", "rewrite", "search", "preview", "app"]
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^>"]+)[>"]', re.MULTILINE)


def includes_back_up(source_root):
    """(path, line, header, layer, included layer) for each include that
    runs back up."""
    found = []
    for layer in LAYERS:
        for folder, _, names in os.walk(os.path.join(source_root, layer)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp", ".h.in", ".cpp.in")):
                    continue
                path = os.path.join(folder, name)
                text = read_source(path)
                for match in INCLUDE.finditer(text):
                    header = match.group(1)
                    top = header.split("/", 1)[0] if "/" in header else layer
                    if top in LAYERS and LAYERS.index(top) > LAYERS.index(layer):
                        line = text.count("\n", 0, match.start()) + 1
                        found.append((path, line, header, layer, top))
    return sorted(found)


def main(argv):
    source_root = argv[0] if argv else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")
    if not all(os.path.isdir(os.path.join(source_root, layer)) for layer in LAYERS):
        print("check_layers: %s does not hold the layers %s" % (source_root, ", ".join(LAYERS)),
              file=sys.stderr)
        return 2
    found = includes_back_up(source_root)
    for path, line, header, layer, top in found:
        print("%s:%d: %s includes %s, of %s above it" % (path, line, layer, header, top))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

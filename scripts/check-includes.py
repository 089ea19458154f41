#!/usr/bin/env python3
"""Holds the product folders to their one-way layers.

A file may include headers of its own folder and of the folders below it, never of a folder
above it or beside it; nothing below ui/ includes a Qt header; every C++ source of a product
folder is listed in the CMakeLists.txt that builds it. Prints one line per fault and exits 1
when there is any.

Usage: check-includes.py [ROOT]   (ROOT: the checkout, by default the folder above this script)
"""

import pathlib
import re
import sys

# Lower numbers are lower layers. Folders with the same number stand beside each other and may
# not include one another.
LAYERS = {
    "platform": 0,
    "text": 1,
    "model": 2,
    "feed": 3,
    "publish": 4,
    # The command line stands beside the window's layers: it may use none of them.
    "app": 5,
    "ui/common": 5,
    "ui/dialogs": 6,
    "ui/upload": 6,
    "ui/main": 7,
    "app/window": 8,
}
# The layers that stay free of Qt, so that they build, test and benchmark without it, and the
# command line runs without a desktop.
QT_FREE = {"platform", "text", "model", "feed", "publish", "app"}
# Folders that only the ones named may include, whatever the ranks say.
ONLY_FROM = {"app": {"app", "app/window"}}
# Where a folder's sources are listed, when it is not the folder's own CMakeLists.txt.
LISTED_IN = {"ui/common": "ui", "ui/dialogs": "ui", "ui/upload": "ui", "ui/main": "ui"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Q[A-Za-z0-9_]*(\.h)?$|^Qt[A-Za-z0-9_]*/")
SOURCE_SUFFIXES = {".cpp", ".h"}


def folder_of(include):
    """The layer folder a quoted include names, or None for a header outside the layers."""
    for folder in sorted(LAYERS, key=len, reverse=True):
        if include.startswith(folder + "/"):
            return folder
    return None


def check(root):
    faults = []
    for folder, rank in LAYERS.items():
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.iterdir()):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            name = path.relative_to(root).as_posix()
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, header = match.groups()
                where = f"{name}:{number}"
                if kind == "<" and folder in QT_FREE and QT_HEADER.match(header):
                    faults.append(f"{where}: {folder}/ stays free of Qt, but includes <{header}>")
                if kind != '"':
                    continue
                target = folder_of(header)
                if target is None or target == folder:
                    continue
                if target in ONLY_FROM and folder not in ONLY_FROM[target]:
                    faults.append(f"{where}: {folder}/ includes {header} of {target}/, which only "
                                  f"{' and '.join(sorted(ONLY_FROM[target]))}/ may use")
                elif LAYERS[target] > rank:
                    faults.append(f"{where}: {folder}/ includes {header} of {target}/, a layer above it")
                elif LAYERS[target] == rank:
                    faults.append(f"{where}: {folder}/ includes {header} of {target}/, a folder beside it")
        faults.extend(unlisted_sources(root, folder))
    faults.extend(unlisted_programs(root, "tests", "*/*_test.cpp"))
    faults.extend(unlisted_programs(root, "bench", "*_bench.cpp"))
    return faults


def unlisted_programs(root, folder, pattern):
    """Test and benchmark files are listed by name too: one left out would silently not run."""
    listing = root / folder / "CMakeLists.txt"
    if not listing.is_file():
        return []
    text = listing.read_text(encoding="utf-8")
    return [f"{path.relative_to(root).as_posix()}: not listed in "
            f"{listing.relative_to(root).as_posix()}, so it is not built"
            for path in sorted((root / folder).glob(pattern))
            if path.relative_to(root / folder).as_posix() not in text]


def unlisted_sources(root, folder):
    listing = root / LISTED_IN.get(folder, folder) / "CMakeLists.txt"
    if not listing.is_file():
        return [f"{folder}/: no {listing.relative_to(root).as_posix()} lists its sources"]
    words = set(re.findall(r"[^\s()\"]+", listing.read_text(encoding="utf-8")))
    prefix = folder[len(LISTED_IN[folder]) + 1:] + "/" if folder in LISTED_IN else ""
    faults = []
    for path in sorted((root / folder).glob("*.cpp")):
        if prefix + path.name not in words:
            faults.append(f"{path.relative_to(root).as_posix()}: not listed in "
                          f"{listing.relative_to(root).as_posix()}, so it is not built")
    return faults


def main(argv):
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

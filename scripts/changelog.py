#!/usr/bin/python3
"""Turns CHANGELOG.md into what the package carries: the AppStream <releases> of the metainfo
file and the Debian changelog, so that a release is written down in one place only.

  changelog.py metainfo TEMPLATE CHANGELOG OUT   # TEMPLATE's %RELEASES% replaced
  changelog.py debian CHANGELOG OUT MAINTAINER   # the changelog in Debian's format
"""
import datetime
import html
import re
import sys
import textwrap

HEADING = re.compile(r"^## \[(\d+\.\d+\.\d+)\] - (\d{4}-\d{2}-\d{2})\s*$")


def releases(path):
    """[(version, date, [entry, ...])] newest first; an entry is one bullet, its lines joined."""
    result = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            m = HEADING.match(line)
            if m:
                result.append((m.group(1), m.group(2), []))
            elif not result:
                continue
            elif line.startswith("- "):
                result[-1][2].append(line[2:].strip())
            elif line.startswith("  ") and line.strip() and result[-1][2]:
                result[-1][2][-1] += " " + line.strip()
    if not result:
        sys.exit(f"{path}: no release heading of the form '## [1.2.3] - 2026-01-31'")
    return result


def plain(text):
    return text.replace("`", "")


def metainfo(template, changelog, out):
    parts = []
    for version, date, entries in releases(changelog):
        items = "".join(f"\n          <li>{html.escape(plain(e), quote=False)}</li>" for e in entries)
        parts.append(f'    <release version="{version}" date="{date}">\n'
                     f"      <description>\n        <ul>{items}\n        </ul>\n"
                     f"      </description>\n    </release>")
    with open(template, encoding="utf-8") as f:
        text = f.read()
    with open(out, "w", encoding="utf-8") as f:
        f.write(text.replace("%RELEASES%", "\n".join(parts)))


def debian(changelog, out, maintainer):
    blocks = []
    for version, date, entries in releases(changelog):
        day = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
        lines = [f"corvane ({version}) unstable; urgency=medium", ""]
        for entry in entries:
            wrapped = textwrap.wrap(plain(entry), width=74)
            lines.append("  * " + wrapped[0])
            lines.extend("    " + w for w in wrapped[1:])
        lines += ["", f" -- {maintainer}  {day.strftime('%a, %d %b %Y %H:%M:%S +0000')}", ""]
        blocks.append("\n".join(lines))
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(blocks))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "metainfo":
        metainfo(*sys.argv[2:])
    elif len(sys.argv) == 5 and sys.argv[1] == "debian":
        debian(*sys.argv[2:])
    else:
        sys.exit(__doc__)

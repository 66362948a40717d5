#!/usr/bin/env python3
# Text moves between README.md and the pages under docs/; a paragraph dropped
# on the way is not missed by any test. Given an older README (or any page),
# this lists what of it stands nowhere in README.md and docs/*.md today:
# each non-blank line not found as a line, and each paragraph whose text is
# not found, read with its lines joined (so a re-wrapped or newly linked
# paragraph still counts as kept). Links count by their text, headings
# without their '#', and a picture by its file name.
#
#   tools/check_docs_cover.py OLD_README.md     (e.g. from `git show REV:README.md`)
#
# Exits 1 when a paragraph is missing; lines alone are listed for reading.
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent


def plain(line):
    line = re.sub(r"!\[([^\]]*)\]\((?:docs/)?([^)]*)\)", r"![\1](\2)", line)
    line = re.sub(r"(?<!!)\[((?:[^\[\]]|\[[^\]]*\])*)\]\([^)\s]*\)", r"\1", line)
    line = re.sub(r"^#{1,6}\s+", "", line.strip())
    return re.sub(r"\s+", " ", line).strip()


def paragraphs(lines):
    block = []
    for line in lines + [""]:
        if line.strip():
            block.append(plain(line))
        elif block:
            yield " ".join(block)
            block = []


def main():
    if len(sys.argv) != 2:
        print("usage: tools/check_docs_cover.py OLD_README.md", file=sys.stderr)
        return 2
    old = pathlib.Path(sys.argv[1]).read_text(encoding="utf-8").splitlines()
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    new_lines = [line for page in pages for line in page.read_text(encoding="utf-8").splitlines()]
    line_set = {plain(line) for line in new_lines}
    text = " \n ".join(paragraphs(new_lines))
    text_joined = re.sub(r"\s+", " ", text)

    moved = [line for line in old if line.strip() and plain(line) not in line_set]
    lost = [p for p in paragraphs(old) if p not in text_joined]
    for line in moved:
        print(f"line not found as a line: {line}")
    for p in lost:
        print(f"PARAGRAPH NOT FOUND: {p}")
    print(f"{len(moved)} lines re-written or re-wrapped, {len(lost)} paragraphs missing")
    return 1 if lost else 0


if __name__ == "__main__":
    sys.exit(main())

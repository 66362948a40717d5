#!/usr/bin/env python3
# The documentation spans README.md and the pages under docs/, which point
# into each other by file and heading. A heading renamed or a page moved
# breaks such a link without a word, and the reader lands nowhere. This check
# follows every relative link and picture in README.md and docs/*.md: the
# file must exist and, when a heading is named after '#', that heading must
# be in it (its anchor as the hosting site makes it from the heading's text).
# Prints every broken link and exits 1 when there is one.
import os
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))

LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(([^()\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+).*?\1")


def slug(heading):
    # Lower case; drop everything but letters, digits, blanks, '-' and '_';
    # blanks become '-'.
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def prose_lines(page):
    # The page's lines outside fenced code, with code spans blanked, so a
    # link shown as an example is not followed.
    fenced = False
    for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def anchors(page):
    seen = {}
    found = set()
    for _, line in prose_lines(page):
        m = re.match(r"^(#{1,6})\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        base = slug(m.group(2))
        n = seen.get(base, 0)
        seen[base] = n + 1
        found.add(base if n == 0 else f"{base}-{n}")
    return found


def broken_links(page):
    for number, line in prose_lines(page):
        for m in LINK.finditer(CODE_SPAN.sub("", line)):
            target = m.group(1)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # a web address or mail: not ours to follow
            path, _, anchor = target.partition("#")
            dest = (page.parent / path).resolve() if path else page
            where = f"{page.relative_to(root)}:{number}: {target}"
            if not dest.exists():
                yield f"{where}: no such file"
            elif anchor and (dest.suffix != ".md" or anchor not in anchors(dest)):
                yield f"{where}: no heading '#{anchor}' in {os.path.relpath(dest, root)}"


def main():
    bad = [problem for page in pages for problem in broken_links(page)]
    for problem in bad:
        print(problem)
    if not bad:
        print(f"every relative link in {len(pages)} pages leads somewhere")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""docs_check.py SOURCE [--release DIST]: what the documents (README.md, CONTRIBUTING.md,
docs/*.md and the Windows zip's README.txt) say of the tree, or of the release, is true.

Without a release: every path they quote in backticks under one of the tree's top-level
folders (`tests/web/page_check.py`, `ui/qt/main_window.*`, `tests/planted_faults/`) names something
in the tree, and every relative link leads to a file.

With DIST (a release from scripts/release), instead: every release file they name is in DIST; every
size quoted as "N KB" (1000 bytes, as the benchmarks print them) right after a file of the
release, of the Windows zip or of the page is that file's size within SIZE_TOLERANCE;
"N files, M KB" is the page, whose number of files must be exact and its weight within the
tolerance, as "K KB gzipped" after it. The documents must quote the size of quellet.exe and
the page's number of files somewhere, so that the check cannot pass by reading nothing."""

import argparse
import fnmatch
import glob
import gzip
import os
import re
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import verdict  # noqa: E402
from verdict import check, fail  # noqa: E402

# A quoted size is rounded and the programs change a little with most commits: a figure is
# stale once it is off by more than this share of the real size (and its rounding).
SIZE_TOLERANCE = 0.03
KB = 1000

CODE = re.compile(r"`([^`\n]+)`")
LINK = re.compile(r"\]\(([^)\s]+)\)")
SIZE = re.compile(r"(\d+(?:\.\d+)?) KB")
PAGE = re.compile(r"(\d+) files, (?:about )?(\d+(?:\.\d+)?) KB(?: \((\d+(?:\.\d+)?) KB gzipped)?")
RELEASE_NAME = re.compile(r"quellet[-_]\d+\.\d+\.\d+[\w.+-]*?\.(?:deb|msi|zip|tar\.gz)")


def documents(source):
    found = [os.path.join(source, name) for name in ("README.md", "CONTRIBUTING.md")]
    found += sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    found.append(os.path.join(source, "packaging", "windows", "README.txt"))
    return [path for path in found if os.path.isfile(path)]


def tree_files(source):
    if os.path.isdir(os.path.join(source, ".git")):
        out = subprocess.run(["git", "-C", source, "ls-files"], check=True,
                             capture_output=True, text=True).stdout
        return set(out.split("\n")) - {""}
    files = set()
    for top, dirs, names in os.walk(source):
        dirs[:] = [d for d in dirs if not d.startswith(("build", "dist", "node_modules", ".git"))]
        files.update(os.path.relpath(os.path.join(top, n), source) for n in names)
    return files


def names_something(token, files):
    if any(ch in token for ch in "*?["):
        return any(fnmatch.fnmatchcase(f, token) for f in files)
    folder = token.rstrip("/") + "/"
    return token in files or any(f.startswith(folder) for f in files)


def check_paths(source, docs):
    files = tree_files(source)
    tops = {f.split("/")[0] for f in files if "/" in f}
    for doc in docs:
        name = os.path.relpath(doc, source)
        with open(doc, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines, 1):
            for quoted in CODE.findall(line):
                words = quoted.split()
                token = words[0].rstrip(".,:;)") if words else ""
                if "/" not in token or token.split("/")[0] not in tops:
                    continue
                check("%s:%d: `%s`" % (name, number, token), names_something(token, files),
                      "not in the tree")
            for target in LINK.findall(line):
                if re.match(r"[a-z]+:", target) or target.startswith("#"):
                    continue
                path = os.path.normpath(os.path.join(os.path.dirname(doc), target.split("#")[0]))
                check("%s:%d: link %s" % (name, number, target), os.path.exists(path),
                      "leads nowhere")


def release_sizes(dist):
    """name -> bytes for the release's files and what its two zips hold; the page's files."""
    sizes = {n: os.path.getsize(os.path.join(dist, n)) for n in os.listdir(dist)}
    page = {}
    for name in sizes.copy():
        if not name.endswith(".zip"):
            continue
        with zipfile.ZipFile(os.path.join(dist, name)) as z:
            for info in z.infolist():
                if name.endswith("-web.zip"):
                    if info.filename != "LICENSE.txt":
                        page[info.filename] = z.read(info)
                elif info.filename.endswith(".exe"):
                    sizes[info.filename] = info.file_size
    for name, data in page.items():
        sizes.setdefault(os.path.basename(name), len(data))
    return sizes, page


def near(quoted_kb, actual):
    return abs(quoted_kb * KB - actual) <= SIZE_TOLERANCE * actual + KB / 2


def check_figure(what, quoted_kb, actual):
    print("%s KB, measured %.1f KB" % (what, actual / KB))
    check(what + " KB", near(quoted_kb, actual), "it is %.1f KB" % (actual / KB))


def check_figures(source, docs, dist):
    sizes, page = release_sizes(dist)
    page_bytes = sum(len(d) for d in page.values())
    page_gzipped = sum(len(gzip.compress(d, 9)) for d in page.values())
    seen = set()
    for doc in docs:
        name = os.path.relpath(doc, source)
        with open(doc, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines, 1):
            where = "%s:%d" % (name, number)
            for release_name in RELEASE_NAME.findall(line):
                check("%s: %s" % (where, release_name), release_name in sizes, "not in the release")
            claimed = set()
            for m in PAGE.finditer(line):
                seen.add("page files")
                check("%s: the page's %s files" % (where, m.group(1)),
                      int(m.group(1)) == len(page), "the page has %d" % len(page))
                check_figure("%s: the page's %s" % (where, m.group(2)), float(m.group(2)),
                             page_bytes)
                if m.group(3):
                    check_figure("%s: the page gzipped, %s" % (where, m.group(3)),
                                 float(m.group(3)), page_gzipped)
                claimed.update(range(m.start(), m.end()))
            for m in SIZE.finditer(line):
                if m.start() in claimed:
                    continue
                # The file named last before the figure, with no other figure in between.
                before = line[:m.start()]
                last = max(((before.rfind(n), n) for n in sizes if n in before), default=None)
                if last is None or SIZE.search(before[last[0]:]):
                    continue
                file_name = last[1]
                seen.add(file_name)
                check_figure("%s: %s, %s" % (where, file_name, m.group(1)), float(m.group(1)),
                             sizes[file_name])
    for needed in ("quellet.exe", "page files"):
        if needed not in seen:
            fail("the documents quote no figure for %s" % needed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("--release")
    args = parser.parse_args()
    docs = documents(args.source)
    if not docs:
        fail("no documents in %s" % args.source)
    if args.release:
        check_figures(args.source, docs, args.release)
    else:
        check_paths(args.source, docs)
    print(verdict.summary())
    return verdict.finish()


if __name__ == "__main__":
    sys.exit(main())

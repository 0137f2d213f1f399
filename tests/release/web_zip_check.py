#!/usr/bin/env python3
"""web_zip_check.py ZIP LICENSE VERSION CAPTION EPOCH: the release's web page zip. It holds
the page's files and LICENSE.txt (the licence as it is), in sorted order, every entry with the
commit's time and no directory entries; the page is whole: index.html (titled with the
caption), the engine module, the worklet, the service worker and the manifest; the service
worker lists every file of the page but itself and the licence, under a cache named for the
version; the manifest is valid JSON, installable (name, start_url, display standalone, icons
of 192 and 512 px and a maskable one) and every icon it names is in the zip at its size."""

import calendar
import json
import os
import re
import struct
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import verdict  # noqa: E402
from verdict import fail  # noqa: E402


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", data[16:24])


def main():
    path, licence, version, caption, epoch = sys.argv[1:6]
    z = zipfile.ZipFile(path)
    names = [i.filename for i in z.infolist()]
    if names != sorted(names):
        fail("entries are not sorted: %r" % names)
    if any(n.endswith("/") for n in names):
        fail("directory entries in the zip")
    # DOS times are local and in 2-second steps (zip rounds an odd second up): the release
    # makes them in UTC.
    for i in z.infolist():
        stamp = calendar.timegm(i.date_time + (0, 0, 0))
        if not 0 <= stamp - int(epoch) <= 1:
            fail("%s has the time %r, not the commit's %s" % (
                i.filename, i.date_time, time.strftime("%Y-%m-%d %H:%M:%S",
                                                       time.gmtime(int(epoch)))))
            break
        if i.extra:
            fail("%s carries extra fields" % i.filename)
            break
    for need in ["LICENSE.txt", "index.html", "engine_module.wasm", "engine_worklet.js",
                 "quellet.js", "protocol.js", "service_worker.js", "manifest.webmanifest"]:
        if need not in names:
            fail("the zip lacks %s" % need)
    if verdict.failures():
        return 1
    if z.read("LICENSE.txt") != open(licence, "rb").read():
        fail("LICENSE.txt is not the licence")
    title = re.search(rb"<title>(.*?)</title>", z.read("index.html"))
    if not title or title.group(1).decode() != caption:
        fail("index.html's title is %r, not %r" % (title and title.group(1), caption))

    worker = z.read("service_worker.js").decode()
    cache = re.search(r"const CACHE = '([^' ]*)", worker)
    listed = re.search(r"const FILES = \[(.*?)\];", worker, re.S)
    if not cache or not cache.group(1).startswith("quellet-%s-" % version):
        fail("the service worker's cache is not named for %s: %r"
             % (version, cache and cache.group(1)))
    files = re.findall(r"'([^']*)'", listed.group(1)) if listed else []
    page = [n for n in names if n not in ("LICENSE.txt", "service_worker.js")]
    if files != page:
        fail("the service worker lists %r, the page is %r" % (files, page))
    else:
        print("service worker: cache %s, %d files" % (cache.group(1), len(files)))

    try:
        manifest = json.loads(z.read("manifest.webmanifest"))
    except ValueError as e:
        fail("manifest.webmanifest is not JSON: %s" % e)
        return 1
    for key, value in [("display", "standalone"), ("start_url", "./")]:
        if manifest.get(key) != value:
            fail("the manifest's %s is %r, not %r" % (key, manifest.get(key), value))
    for key in ["name", "short_name", "theme_color", "background_color"]:
        if not manifest.get(key):
            fail("the manifest has no %s" % key)
    sizes = set()
    for icon in manifest.get("icons", []):
        src = icon.get("src")
        if src not in names:
            fail("the manifest's icon %s is not in the zip" % src)
            continue
        if icon.get("type") != "image/png":
            continue
        got = png_size(z.read(src))
        declared = icon.get("sizes", "")
        if got is None or declared != "%dx%d" % got:
            fail("%s is %r, the manifest says %s" % (src, got, declared))
        sizes.add((declared, icon.get("purpose", "any")))
    for need in [("192x192", "any"), ("512x512", "any")]:
        if need not in sizes:
            fail("the manifest has no %s PNG icon for %s use" % need)
    if not any(purpose == "maskable" for _, purpose in sizes):
        fail("the manifest has no maskable icon")
    print("manifest: %s, %s, icons %s"
          % (manifest.get("name"), manifest.get("display"), sorted(sizes)))
    return verdict.finish()


if __name__ == "__main__":
    sys.exit(main())

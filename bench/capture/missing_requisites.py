#!/usr/bin/env python3
"""Lists the requisites a browser would load for the stored pages under a folder and that the
stored copy lacks: style sheets and icons of <link>, pictures (src, srcset, background), scripts,
frames, embeds, and what style sheets (files, <style> blocks, style attributes) import or name
with url(). A reference is missing when it is relative and no file is there, or when it still
points at the server the pages came from.

    missing_requisites.py ROOT SERVER_BASE   prints "<count>" and then one missing reference a line
"""
import html.parser
import os
import re
import sys
import urllib.parse

CSS_REF = re.compile(r"""@import\s+(?:url\(\s*)?['"]?([^'")\s;]+)|url\(\s*['"]?([^'")]+?)['"]?\s*\)""", re.I)
CSS_COMMENT = re.compile(r"/\*.*?\*/", re.S)


def css_refs(text):
    for m in CSS_REF.finditer(CSS_COMMENT.sub("", text)):
        yield (m.group(1) or m.group(2) or "").strip()


class Requisites(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.refs = []
        self.in_style = False

    def handle_starttag(self, tag, attrs):
        a = {k: (v or "") for k, v in attrs}
        rel = a.get("rel", "").lower().split()
        if tag == "link" and ("stylesheet" in rel or any("icon" in r for r in rel)):
            self.refs.append(a.get("href", ""))
        if tag in ("img", "script", "input", "embed", "frame", "iframe", "source") and "src" in a:
            self.refs.append(a["src"])
        if tag in ("img", "source") and "srcset" in a:
            for candidate in a["srcset"].split(","):
                if candidate.strip():
                    self.refs.append(candidate.split()[0])
        if "background" in a:
            self.refs.append(a["background"])
        if "style" in a:
            self.refs.extend(css_refs(a["style"]))
        self.in_style = tag == "style"

    def handle_endtag(self, tag):
        if tag == "style":
            self.in_style = False

    def handle_data(self, data):
        if self.in_style:
            self.refs.extend(css_refs(data))


def read(path):
    with open(path, "rb") as f:
        raw = f.read()
    for codec in ("utf-8", "gb18030"):
        try:
            return raw.decode(codec)
        except UnicodeDecodeError:
            pass
    return raw.decode("latin-1")


def main():
    root, base = sys.argv[1], sys.argv[2].rstrip("/")
    missing = set()
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            lower = name.lower()
            if lower.endswith(".css"):
                refs = list(css_refs(read(path)))
            elif lower.endswith((".htm", ".html")):
                parser = Requisites()
                parser.feed(read(path))
                refs = parser.refs
            else:
                continue
            for ref in refs:
                ref = ref.strip()
                if not ref or ref.startswith(("#", "data:", "javascript:", "about:")):
                    continue
                if re.match(r"^[a-z][a-z0-9+.-]*:", ref, re.I) or ref.startswith("//"):
                    if ref.startswith(base):
                        missing.add(ref)
                    continue
                local = urllib.parse.unquote(ref.split("#")[0].split("?")[0].replace("\\", "/"))
                target = os.path.normpath(os.path.join(folder, local))
                if not os.path.exists(target):
                    missing.add(os.path.relpath(target, root))
    print(len(missing))
    for m in sorted(missing):
        print(m)


if __name__ == "__main__":
    main()

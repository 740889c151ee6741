#!/usr/bin/python3
"""Writes the Qt help project of the user's guide (KSRUsersGuide.qhp) from its pages, so that the
table of contents, the file list and the keyword index follow the pages as they are written.

  make_help_project.py GUIDE_FOLDER OUTPUT.qhp

The table of contents is the start page (index.html) with the pages it links in its list, in that
order, each with its sections (the h2 headings with an anchor). The files are every page, the style
sheet and every picture a page shows. The keyword index holds every term a page sets in bold or as
code (the names of windows, menu entries, buttons, settings and files) and every message of the
troubleshooting tables, each pointing at the section it stands in; the viewer's index and search find
them there."""

import html
import os
import re
import sys
from xml.sax.saxutils import quoteattr

NAMESPACE = "org.kestrion.usersguide"
TAG = re.compile(r"<[^>]+>")


def text_of(fragment):
    return " ".join(html.unescape(TAG.sub("", fragment)).split())


def page_title(source):
    match = re.search(r"<title>(.*?)</title>", source, re.S)
    return text_of(match.group(1)) if match else ""


def sections(source):
    """(anchor, title) of each h2 heading that carries an anchor."""
    return [(m.group(1), text_of(m.group(2)))
            for m in re.finditer(r'<h2><a name="([^"]+)"></a>(.*?)</h2>', source, re.S)]


def terms(raw, whole_cell):
    """The index terms of a fragment: a table cell gives its bold and code terms, or, when it has
    none (a message), each of its texts separated by "; "; a bold or code fragment gives itself."""
    if whole_cell:
        inner = re.findall(r"<(b|tt)>(.*?)</\1>", raw, re.S)
        pieces = [fragment for _, fragment in inner] if inner else re.split(r";\s+", raw)
    else:
        pieces = [raw]
    found = []
    for piece in pieces:
        term = text_of(piece).strip(" :")
        if term.endswith(".") and not term.endswith("..."):
            term = term[:-1]
        # A menu path ("BCI > Neurofeedback...") is found by its whole and by each entry.
        for part in [term] + ([p.strip() for p in term.split(" > ")] if " > " in term else []):
            if part:
                found.append(part)
    return found


def keywords(page, source):
    """(keyword, ref) pairs: bold and code terms and the first column of table rows, each pointing
    at the section it stands in."""
    found = []
    anchor = ""
    for m in re.finditer(r'<a name="([^"]+)"></a>|<(b|tt)>(.*?)</\2>|<tr><td>(.*?)</td>', source, re.S):
        if m.group(1):
            anchor = m.group(1)
            continue
        ref = page + ("#" + anchor if anchor else "")
        cell = m.group(4) is not None
        for term in terms(m.group(4) if cell else m.group(3), cell):
            found.append((term, ref))
    return found


def main():
    folder, output = sys.argv[1], sys.argv[2]
    index = open(os.path.join(folder, "index.html"), encoding="utf-8").read()
    order = []
    for ref in re.findall(r'<li><a href="([a-z0-9-]+\.html)">', index):
        if ref not in order:
            order.append(ref)
    pages = ["index.html"] + order
    extra = sorted(name for name in os.listdir(folder) if name.endswith(".html") and name not in pages)
    pages += extra
    sources = {page: open(os.path.join(folder, page), encoding="utf-8").read() for page in pages}

    files, seen_keywords, keyword_lines = list(pages) + ["guide.css"], set(), []
    for page in pages:
        for picture in re.findall(r'<img src="([^"]+)"', sources[page]):
            if picture not in files:
                files.append(picture)
        for term, ref in keywords(page, sources[page]):
            if (term, ref) not in seen_keywords:
                seen_keywords.add((term, ref))
                keyword_lines.append('      <keyword name=%s ref=%s/>' % (quoteattr(term), quoteattr(ref)))

    toc = ['      <section title=%s ref="index.html">' % quoteattr(page_title(sources["index.html"]))]
    for page in pages[1:]:
        parts = sections(sources[page])
        head = '        <section title=%s ref=%s' % (quoteattr(page_title(sources[page])), quoteattr(page))
        if not parts:
            toc.append(head + "/>")
            continue
        toc.append(head + ">")
        for anchor, title in parts:
            toc.append('          <section title=%s ref=%s/>' % (quoteattr(title), quoteattr(page + "#" + anchor)))
        toc.append("        </section>")
    toc.append("      </section>")

    text = "\n".join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<QtHelpProject version="1.0">',
        "  <namespace>%s</namespace>" % NAMESPACE,
        "  <virtualFolder>doc</virtualFolder>",
        "  <filterSection>",
        "    <toc>"] + toc + ["    </toc>", "    <keywords>"] + keyword_lines + [
        "    </keywords>", "    <files>"] + ["      <file>%s</file>" % f for f in files] + [
        "    </files>", "  </filterSection>", "</QtHelpProject>", ""])
    with open(output, "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks lorvane-export's output with public libraries.

  check_exports.py json SCHEMA FILE.json...   each validates against the
      schema, and each link's text is the text between its begin and end
  check_exports.py markdown FILE.md...        each renders with CommonMark
      (markdown-it's commonmark preset), and every link to an anchor leads
      to an element with that id, and no control character but LF stands
      in it; where the JSON of the same help file stands beside it (X.json
      for X.md), its headings read as the JSON's title and screen titles

Exit status 0 all good, 1 a file fails, 77 a library is missing (the
caller decides whether that may skip).
"""
import html as html_text
import json
import os
import re
import sys


def check_json(schema_path, files):
    try:
        import jsonschema
    except ImportError:
        print("python3-jsonschema is not installed")
        return 77
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft202012Validator(schema)
    failed = 0
    for path in files:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        errors = list(validator.iter_errors(doc))
        for e in errors[:5]:
            print(f"{path}: {'/'.join(map(str, e.absolute_path))}: {e.message}")
        bad_links = 0
        for screen in doc["screens"]:
            for page in screen["pages"]:
                for link in page["links"]:
                    if page["text"][link["begin"]:link["end"]] != link["text"]:
                        bad_links += 1
        if bad_links:
            print(f"{path}: {bad_links} links whose text is not their span")
        if errors or bad_links:
            failed += 1
        else:
            print(f"{path}: valid, {len(doc['screens'])} screens")
    return 1 if failed else 0


def heading_slips(path, html):
    """The headings that do not read as the titles of the JSON beside."""
    json_path = os.path.splitext(path)[0] + ".json"
    if not os.path.exists(json_path):
        return []
    with open(json_path, encoding="utf-8") as f:
        doc = json.load(f)
    title = (doc["descriptions"] or [doc["stamp"]])[0] or "Help file"
    expected = [("h1", title)]
    expected += [("h2", s["title"] or "Screen") for s in doc["screens"]]
    # The text of each heading as a reader sees it: markup inside (an
    # emphasis, a link) shows as its tags and does not match.
    found = [(level, html_text.unescape(text)) for level, text in
             re.findall(r"<(h[12])>(.*?)</h[12]>", html)]
    slips = []
    if len(found) != len(expected):
        slips.append(f"{len(found)} headings for {len(expected)} titles")
    for (level, text), (want_level, want) in zip(found, expected):
        if (level, text) != (want_level, want):
            slips.append(f"the {level} '{text}' for the title '{want}'")
    return slips


def check_markdown(files):
    try:
        from markdown_it import MarkdownIt
    except ImportError:
        print("python3-markdown-it is not installed")
        return 77
    md = MarkdownIt("commonmark")
    failed = 0
    for path in files:
        with open(path, encoding="utf-8") as f:
            source = f.read()
        html = md.render(source)
        # The control bytes show as the PC's glyphs, as on the DOS screen.
        controls = len(re.findall(r"[\x00-\x09\x0b-\x1f\x7f]", source))
        ids = set(re.findall(r'\bid="([^"]+)"', html))
        hrefs = re.findall(r'<a href="#([^"]*)"', html)
        missing = sorted({h for h in hrefs if h not in ids})
        headings = len(re.findall(r"<h2>", html))
        # Raw text of a link that did not become a link.
        stray = len(re.findall(r"\]\(#screen-", html))
        wrong_headings = heading_slips(path, html)
        for slip in wrong_headings[:5]:
            print(f"{path}: {slip}")
        if missing or stray or controls or wrong_headings:
            print(f"{path}: links to missing anchors {missing[:5]}, "
                  f"{stray} unrendered links, {controls} control "
                  f"characters, {headings} headings")
            failed += 1
        else:
            print(f"{path}: renders, {headings} screens, {len(hrefs)} links "
                  f"resolve")
    return 1 if failed else 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "json":
        return check_json(argv[2], argv[3:])
    if len(argv) >= 2 and argv[1] == "markdown":
        return check_markdown(argv[2:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

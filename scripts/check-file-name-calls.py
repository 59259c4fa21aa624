#!/usr/bin/env python3
"""Fails when the program's code (src/) handles file names by the Qt calls that lose or
bend them; the one lossless bridge is PathCodec (src/platform/pathcodec.*).

Rules, each reported as file:line with the rule's reason:
 1. QFile::encodeName, QFile::decodeName and QFile::moveToTrash (also a QFile's own
    moveToTrash()) are not used outside the codec: the first two turn bytes that are not
    UTF-8 into U+FFFD for good, and Qt's trash misplaces the Trash and spins on long names.
 2. QString::arg does not put a file name into a text that another .arg() call of the
    same expression formats afterwards: the later call scans the name too, so a name
    holding "%1" or "%2" takes the later value. A name is an argument whose words say so
    (name, path, file, folder, dir, url, shown, displayName). Filling every place in one
    call (.arg(name, why)), or a name in the last .arg() of the chain, is fine; so is
    .arg() on texts that are no names.
Test and benchmark fixtures (ASCII names they make themselves) are not checked.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
codec = {root / "src/platform/pathcodec.h", root / "src/platform/pathcodec.cpp"}

lossy = re.compile(r"\bQFile::(encodeName|decodeName|moveToTrash)\b|\.moveToTrash\(\s*\)")
name_word = re.compile(r"(?i)name|path|file|folder|dir|url|shown")


def without_comments_and_strings(text):
    """Blanks comments and the insides of string and character literals, keeping every
    line break so that positions still give line numbers."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i)
            delimiter = text[i + 2:open_paren]
            j = text.find(")" + delimiter + '"', open_paren)
            j = n if j < 0 else j + len(delimiter) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def arg_calls(code):
    """Each .arg( call: (start offset, argument text, offset just past its closing paren)."""
    for m in re.finditer(r"\.arg\(", code):
        depth, j = 1, m.end()
        while j < len(code) and depth:
            depth += {"(": 1, ")": -1}.get(code[j], 0)
            j += 1
        yield m.start(), code[m.end():j - 1], j


def check(path):
    text = path.read_text(encoding="utf-8", errors="surrogateescape")
    code = without_comments_and_strings(text)
    line = lambda offset: code.count("\n", 0, offset) + 1
    problems = []
    if path not in codec:
        for m in lossy.finditer(code):
            problems.append((line(m.start()), f"{m.group(0)} loses or misplaces file names; use PathCodec / Trash"))
    for start, argument, end in arg_calls(code):
        if not name_word.search(argument):
            continue
        # Another .arg( of the same expression after this one, across line breaks.
        rest = code[end:]
        if re.match(r"\s*(\)\s*)*\.arg\(", rest):
            problems.append((line(start), f".arg({argument.strip()}) is formatted again by a later .arg(): "
                                          "fill every place in one .arg() call"))
    return [f"{path.relative_to(root)}:{n}: {why}" for n, why in problems]


def main():
    files = sorted(p for p in (root / "src").rglob("*") if p.suffix in {".cpp", ".h"})
    problems = [problem for f in files for problem in check(f)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Every Japanese text of the window layers goes through the translations.

Lists the string literals holding non-ASCII bytes in the given source
folders that are not a direct argument of tr(), QCoreApplication::translate(),
QT_TR_NOOP() or QT_TRANSLATE_NOOP(), and fails when one of them is not in
the allow-list (the deliberate exceptions: data rather than interface texts,
font names, log markers, ...). An allow-list entry that no longer matches
a literal fails too, so the list stays exact.

Usage (in the source folder): untranslated_texts.py ALLOW_LIST FOLDER...
Allow-list lines: PATH "LITERAL"  (the literal as written in the source,
escapes included); '#' starts a comment line.
"""
import os
import re
import sys

WRAPPERS = {"tr", "translate", "QT_TR_NOOP", "QT_TRANSLATE_NOOP", "QT_TRANSLATE_NOOP3"}
SUFFIXES = (".cpp", ".h", ".hpp", ".cc")
IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*$")


def literals(text):
    """Yields (line, literal body, name of the innermost call around it)."""
    stack = []  # name before each open bracket ('' for none or not a call)
    i, n, line = 0, len(text), 1
    last_ident = ""
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            line += text.count("\n", i, j)
            i = j
        elif c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            last_ident = ""
        elif c == '"':
            raw = last_ident in ("R", "LR", "uR", "UR", "u8R") and text[i - 1] != " "
            if raw:  # R"delim( ... )delim"
                open_paren = text.index("(", i)
                end = ")" + text[i + 1:open_paren] + '"'
                j = text.index(end, open_paren) + len(end)
                body = text[open_paren + 1:j - len(end)]
            else:
                j = i + 1
                while j < n and text[j] != '"':
                    j += 2 if text[j] == "\\" else 1
                body = text[i + 1:j]
                j += 1
            yield line, body, stack[-1] if stack else ""
            line += text.count("\n", i, j)
            i = j
            last_ident = ""
        elif c == "(" or c == "{" or c == "[":
            stack.append(last_ident if c == "(" else "")
            last_ident = ""
            i += 1
        elif c == ")" or c == "}" or c == "]":
            if stack:
                stack.pop()
            last_ident = ""
            i += 1
        elif c.isalnum() or c == "_":
            j = i
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            last_ident = text[i:j]
            i = j
        elif c in " \t\r":
            i += 1
        elif c == "#":  # preprocessor line: #include "…" and the like
            j = text.find("\n", i)
            i = n if j < 0 else j
            last_ident = ""
        else:
            last_ident = ""
            i += 1


def main():
    allow_file, folders = sys.argv[1], sys.argv[2:]
    allowed = set()
    with open(allow_file, encoding="utf-8") as f:
        for raw in f:
            entry = raw.strip()
            if not entry or entry.startswith("#"):
                continue
            path, _, literal = entry.partition(" ")
            if not (literal.startswith('"') and literal.endswith('"')):
                sys.exit(f"{allow_file}: malformed line: {entry}")
            allowed.add((path, literal[1:-1]))
    found, used = [], set()
    for folder in folders:
        for root, _, names in os.walk(folder):
            for name in sorted(names):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.normpath(os.path.join(root, name))
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for line, body, call in literals(text):
                    if body.isascii() or call in WRAPPERS:
                        continue
                    if (path, body) in allowed:
                        used.add((path, body))
                    else:
                        found.append(f'{path}:{line}: "{body}"')
    status = 0
    if found:
        print("Japanese texts not going through the translations "
              "(wrap them in tr() or QCoreApplication::translate(), or add "
              f"them to {allow_file}):", file=sys.stderr)
        print("\n".join(found), file=sys.stderr)
        status = 1
    stale = sorted(allowed - used)
    if stale:
        print(f"{allow_file}: entries that match no literal any more:", file=sys.stderr)
        print("\n".join(f'{p} "{b}"' for p, b in stale), file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())

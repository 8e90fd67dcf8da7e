#!/usr/bin/env python3
"""Holds a program's manual page to its usage text: every option that the usage text names
must head an entry of the page's OPTIONS section, and every environment variable it names an
entry of ENVIRONMENT.

    man_page_test.py PROGRAM PAGE

The usage text is what PROGRAM --help prints.
"""

import re
import subprocess
import sys


def usage_names(text):
    """The options and the environment variables that a usage text names."""
    options, variables = set(), set()
    in_environment = False
    for line in text.splitlines():
        # Options in the synopsis: [--port N]
        options.update(re.findall(r"\[(-[-\w?]+)", line))
        if not line.strip():
            continue
        if not line.startswith(" "):
            in_environment = line.strip() == "Environment:"
            continue
        words = line.split()
        if in_environment:
            if re.fullmatch(r"[A-Z][A-Z0-9_]*", words[0]):
                variables.add(words[0])
            continue
        # An option line: the options and their values, then the description.
        for word in words:
            word = word.rstrip(",")
            if word.startswith("<") or word == "-":
                continue
            if not word.startswith("-"):
                break
            options.add(word)
    return options, variables


def plain(roff):
    """The text of a roff line without font changes and escapes."""
    text = re.sub(r"\\f[BIRP]", "", roff)
    text = text.replace("\\-", "-").replace("\\e", "\\").replace("\\(dq", '"')
    return re.sub(r"^\.(B|I|BR|RB|BI|IB|IR|RI)\s+", "", text)


def page_entries(page, section):
    """The words of the tags of the .TP entries of a section of the page."""
    words = set()
    lines = page.splitlines()
    inside = False
    for index, line in enumerate(lines):
        if line.startswith(".SH"):
            inside = line.split(None, 1)[1].strip('"') == section
            continue
        if inside and line.startswith(".TP") and index + 1 < len(lines):
            words.update(word for word in re.split(r'[\s,"]+', plain(lines[index + 1])) if word)
    return words


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    program, page_path = argv[1], argv[2]
    usage = subprocess.run([program, "--help"], capture_output=True, text=True, check=False,
                           timeout=30).stdout
    options, variables = usage_names(usage)
    if not options:
        print(f"no options found in the usage text of {program}:\n{usage}")
        return 1
    with open(page_path, encoding="utf-8") as handle:
        page = handle.read()
    missing = sorted(options - page_entries(page, "OPTIONS"))
    missing += sorted(variables - page_entries(page, "ENVIRONMENT"))
    if missing:
        print(f"{page_path} has no entry for {', '.join(missing)}, which the usage text of "
              f"{program} names")
        return 1
    print(f"{page_path}: {len(options)} options and {len(variables)} environment variables "
          "of the usage text, each with its entry")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

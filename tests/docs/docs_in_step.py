#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the README, the zembrot man page and `launcher --help` name the same host
settings, the same values for each, and the same keys of the window.

usage: docs_in_step.py README.md docs/man/zembrot.1 LAUNCHER

Settings: every ZEMBROT_ variable in the README's settings table (less those of ./zembrot.sh
itself) is an entry of the man page's ENVIRONMENT section and a line of the help, and no
other is. Values: every value the README's row shows in backticks is named in the man page's
entry and in the help's line, and every value those two show in bold or after the '=' is
named in the README's row. Keys: the keys in the first column of the README's table of the
window's keys, the tags of the man page's KEYS section and the keys of the help's paragraph
on the window are the same.
"""
import re
import shlex
import subprocess
import sys

# Variables of the build script, not of the programs.
NOT_THE_PROGRAMS = {"ZEMBROT_WEB_PORT"}
KEY = re.compile(
    r"\b(?:Left|Right|Up|Down|PgUp|PgDn|Home|End|Escape|Space|Enter|Alt\+Enter|F\d+|M|"
    r"mouse wheel|keypad)\b|(?<![\w+\-=])[-+=](?![\w+\-=])")

problems = []


def problem(text):
    problems.append(text)


def words(text):
    """The words of a value list such as 'cpu=386|286|v86' or 'auto|none|wav:PATH'."""
    found = {w.rstrip(":") for w in re.split(r"[|=,\s]+|\\\|", text)}
    return {w for w in found if re.search(r"\w", w) and w not in {"key", "value"}}


def named(word, text):
    return re.search(r"(?<![\w:])" + re.escape(word) + r"(?![\w])", text) is not None


# The README: the settings table and the window's keys table.
def readme_tables(path):
    settings, keys = {}, set()
    section = None
    for line in open(path, encoding="utf-8"):
        if line.startswith("#"):
            section = line.strip("# \n")
            continue
        if not line.startswith("| "):
            continue
        cells = [c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
        if section == "Host settings":
            m = re.fullmatch(r"`(ZEMBROT_\w+)`", cells[0])
            if m and m.group(1) not in NOT_THE_PROGRAMS:
                settings[m.group(1)] = (cells[1], " ".join(cells[1:]))
        elif section == "Keys of the window" and cells[0] not in {"key", "---"}:
            keys |= set(KEY.findall(cells[0].replace("`", " ")))
    return settings, keys


# The man page: roff macros turned into runs of (font, text).
def runs(line):
    if not line.startswith("."):
        return [("R", line)]
    parts = line[1:].split(None, 1)
    macro, rest = parts[0], parts[1] if len(parts) > 1 else ""
    try:
        args = shlex.split(rest.replace("\\", "\\\\"))
    except ValueError:
        args = rest.split()
    args = [a.replace("\\\\", "\\") for a in args]
    if macro in ("B", "I"):
        return [(macro, " ".join(args))]
    if len(macro) == 2 and set(macro) <= set("BIR"):
        return [(macro[i % 2], a) for i, a in enumerate(args)]
    return []


def plain(text):
    text = re.sub(r"\\f[BIRP]", "", text)
    return text.replace("\\-", "-").replace("\\&", "").replace("\\e", "\\")


def man_entries(path, section_name):
    """The .TP entries of a section: [(tag runs, body runs)]."""
    entries, section, state = [], None, None
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
            state = None
            continue
        if section != section_name or line.startswith('.\\"'):
            continue
        if line.startswith(".TP"):
            state = "tag"
            continue
        if line.startswith(".PP"):
            state = None
            continue
        if state == "tag":
            entries.append((runs(line), []))
            state = "body"
        elif state == "body":
            entries[-1][1].append(runs(line))
    return entries


def run_text(rs):
    # Alternating macros join without spaces; lines join with one.
    return plain("".join(t for _, t in rs))


def man_tables(path):
    settings = {}
    for tag, body in man_entries(path, "ENVIRONMENT"):
        name = run_text(tag).strip()
        if name.startswith("ZEMBROT_"):
            text = " ".join(run_text(line) for line in body)
            bold = {plain(t) for line in body for f, t in line if f == "B"}
            settings[name] = (text, bold)
    keys = set()
    for tag, body in man_entries(path, "KEYS"):
        keys |= set(KEY.findall(" ".join([run_text(tag)] + [run_text(line) for line in body])))
    return settings, keys


# The help: a line "  ZEMBROT_X=VALUES  what" for each setting (and its indented continuation
# lines), and the paragraph that begins "In the window:".
def help_tables(launcher):
    text = subprocess.run([launcher, "--help"], capture_output=True, text=True,
                          check=True).stdout
    settings, current = {}, None
    for line in text.splitlines():
        m = re.match(r"  (ZEMBROT_\w+)=(\S+)(.*)", line)
        if m:
            current = m.group(1)
            values = m.group(2) + " " + " ".join(re.findall(r"\w+=[\w|]+", m.group(3)))
            settings[current] = [values, line]
        elif current and line.startswith("      "):
            # Continued lists of key=value pairs are values too; other words describe.
            settings[current][0] += " " + " ".join(re.findall(r"\w+=[\w|]+", line))
            settings[current][1] += " " + line
        else:
            current = None
    window = re.search(r"^In the window:(.*?)(?:\n\n|\Z)", text, re.S | re.M)
    keys = set(KEY.findall(window.group(1))) if window else set()
    if not window:
        problem("help: no paragraph that begins 'In the window:'")
    return settings, keys


def main():
    readme, man, launcher = sys.argv[1:4]
    r_settings, r_keys = readme_tables(readme)
    m_settings, m_keys = man_tables(man)
    h_settings, h_keys = help_tables(launcher)
    if not r_settings:
        problem("README: no settings table under 'Host settings'")
    for where, names in (("man page", set(m_settings)), ("help", set(h_settings))):
        for name in sorted(set(r_settings) - names):
            problem(f"{where}: {name} is in the README's settings but not here")
        for name in sorted(names - set(r_settings)):
            problem(f"README: {name} is in the {where} but not in the settings table")
    for name, (values_cell, row) in sorted(r_settings.items()):
        shown = set()
        for span in re.findall(r"`([^`]+)`", values_cell):
            if span.startswith("ZEMBROT_") or " " in span:
                continue
            shown |= words(span)
        if name in m_settings:
            text, bold = m_settings[name]
            for w in sorted(shown):
                if not named(w, text):
                    problem(f"man page: {name} does not name '{w}' (the README does)")
            for b in sorted(bold):
                for w in sorted(words(b)):
                    if not named(w, row):
                        problem(f"README: {name} does not name '{w}' (the man page does)")
        if name in h_settings:
            values, line = h_settings[name]
            for w in sorted(shown):
                if not named(w, line):
                    problem(f"help: {name} does not name '{w}' (the README does)")
            for w in sorted(words(values)):
                if w not in {"PATH", "N"} and not re.fullmatch(r"\d+\.\.\d+", w) \
                        and not named(w, row):
                    problem(f"README: {name} does not name '{w}' (the help does)")
    if not r_keys:
        problem("README: no keys table under 'Keys of the window'")
    for where, keys in (("man page", m_keys), ("help", h_keys)):
        for k in sorted(r_keys - keys):
            problem(f"{where}: the key '{k}' is in the README's keys table but not here")
        for k in sorted(keys - r_keys):
            problem(f"README: the key '{k}' is in the {where} but not in the keys table")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} differences between the README, the man page and the help")
        return 1
    print(f"{len(r_settings)} settings and {len(r_keys)} keys named alike in all three")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes a help2man include file whose COMMANDS section documents every subcommand of a
program, nested ones too, from the program's own `SUBCOMMAND --help`.

    commands_h2m.py PROGRAM OUT.h2m

The help texts are those of CLI11: description lines, a "Usage:" line, then "Positionals:",
"Options:" and "Subcommands:" lists whose entries are indented by two spaces, with the
description after two spaces or on the following lines at a deeper indent.
"""

import os
import re
import subprocess
import sys

HEADINGS = ("Positionals:", "Options:", "Subcommands:")
ENTRY = re.compile(r"^  (\S.*?)(?:\s{2,}(\S.*))?$")
CONTINUATION = re.compile(r"^\s{6,}(\S.*)$")


def escape(text):
    """Plain text as man(7) input: backslashes and leading control characters kept literal."""
    text = text.replace("\\", "\\e")
    return "\\&" + text if text[:1] in (".", "'") else text


def escape_option(text):
    """An option's synopsis: names in bold with unbreakable minus signs, the value type plain."""
    names, _, rest = text.partition(" ")
    bold = ",".join("\\fB" + escape(name).replace("-", "\\-") + "\\fR" for name in names.split(","))
    return bold + (" " + escape(rest) if rest else "")


def help_text(program, words):
    env = dict(os.environ, HOME="~", LC_ALL="C.UTF-8")
    done = subprocess.run([program, *words, "--help"], capture_output=True, text=True, env=env)
    if done.returncode != 0 or not done.stdout.strip():
        raise SystemExit("commands_h2m: {} {} --help failed: {}".format(
            program, " ".join(words), done.stderr.strip()))
    return done.stdout


def description_column(lines):
    """Where the entries' descriptions start; a name that reaches it is followed by one space."""
    starts = [len(line) - len(match.group(2)) for line in lines
              for match in [ENTRY.match(line)] if match and match.group(2)]
    return max(set(starts), key=starts.count) if starts else None


def split_entry(line, column):
    if column and len(line) > column and line[column - 1] == " " and line[column] != " ":
        return line[2:column].strip(), line[column:]
    name, more = ENTRY.match(line).groups()
    return name, more or ""


def parse(text):
    """(description lines, usage, {heading: [(name, description)]}) of one help text."""
    description, usage, lists, heading = [], "", {}, None
    lines = text.splitlines()
    column = description_column(lines)
    for line in lines:
        if line.startswith("Usage: "):
            usage = line[len("Usage: "):]
        elif line in HEADINGS:
            heading = line[:-1]
            lists[heading] = []
        elif heading and CONTINUATION.match(line) and lists[heading]:
            name, more = lists[heading][-1]
            extra = CONTINUATION.match(line).group(1)
            lists[heading][-1] = (name, (more + " " + extra).strip())
        elif heading and ENTRY.match(line):
            lists[heading].append(split_entry(line, column))
        elif not usage and line.strip():
            description.append(line)
    return description, usage, lists


def command_section(program, words):
    """The roff of one subcommand, followed by those of its own subcommands."""
    description, usage, lists = parse(help_text(program, words))
    lines = ['.SS "{}"'.format(escape(usage or " ".join(words)).replace('"', "\\(dq"))]
    lines += [escape(line) for line in description]
    for heading in ("Positionals", "Options"):
        for name, more in lists.get(heading, []):
            if name.startswith("-h,--help"):
                continue
            lines += [".TP", escape_option(name) if name.startswith("-") else escape(name), escape(more)]
    for name, _ in lists.get("Subcommands", []):
        lines += command_section(program, words + [name.split()[0]])
    return lines


def main(argv):
    if len(argv) != 3:
        raise SystemExit("usage: commands_h2m.py PROGRAM OUT.h2m")
    program, out = argv[1], argv[2]
    _, _, lists = parse(help_text(program, []))
    lines = ["[COMMANDS]"]
    for name, _ in lists.get("Subcommands", []):
        lines += command_section(program, [name.split()[0]])
    with open(out + ".tmp", "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main(sys.argv)

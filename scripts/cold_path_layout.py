#!/usr/bin/env python3
"""Writes the linker script that gathers the provider's cold-path code and data.

Usage: cold_path_layout.py <link map> <binary name> <callgrind file>... > cmake/cold_path_layout.ld

The callgrind files (made with --dump-instr=yes) say which instructions of the binary ran. An
input section of .text that holds one of them is listed for .text.cold_path, in the order of the
link map; the .rodata and .data.rel.ro sections of every object file whose code ran are listed
for .rodata.cold_path and .data.rel.ro.cold_path. Each of those output sections is inserted next
to its namesake, so the pages a short run touches sit together instead of being spread over the
whole binary (the kernel maps a file's pages in 64 KiB windows around each fault).
"""
import re
import sys
from bisect import bisect_right

# Sections the default linker script already gathers into groups of their own.
GROUPED_TEXT = re.compile(r"\.text\.(unlikely|startup|hot|exit)\b")


def executed_addresses(callgrind_file, binary_name):
    """The addresses of the instructions of `binary_name` that ran, from one callgrind file, or
    None when the file is cut short (callgrind writes "totals:" last). Only those inside the
    binary's sections are used later, which leaves out whatever else "???" stands for."""
    objects, current, address, found, complete = {}, None, 0, set(), False
    with open(callgrind_file, errors="replace") as lines:
        for line in lines:
            if line.startswith("totals:"):
                complete = True
            if line.startswith(("ob=", "cob=")):
                match = re.match(r"c?ob=\((\d+)\)(?: (.*))?", line.strip())
                if match:
                    if match.group(2):
                        objects[match.group(1)] = match.group(2)
                    if line.startswith("ob="):
                        current = objects.get(match.group(1), "")
                continue
            if not line or not (line[0].isdigit() or line[0] in "+-*"):
                continue
            position = line.split()[0]
            if position.startswith("0x"):
                address = int(position, 16)
            elif position[0] in "+-":
                step = int(position[1:], 0)
                address += step if position[0] == "+" else -step
            elif position != "*":
                continue
            # Valgrind names the binary only for code in its .text section: code in the other
            # executable sections (such as an earlier layout's .text.cold_path) comes as "???".
            if current and current.rsplit("/", 1)[-1] in (binary_name, "???"):
                found.add(address)
    return found if complete else None


def input_sections(map_file, output_section):
    """(start, size, name, object) of every non-empty input section of `output_section` and of
    its .cold_path twin (where a build linked with an earlier layout put the hot ones)."""
    sections, inside, pending = [], False, None
    header = re.compile("^" + re.escape(output_section) + r"(\.cold_path)?\s")
    with open(map_file, errors="replace") as lines:
        for line in lines:
            if re.match(r"^\.\S", line):
                inside = bool(header.match(line))
                pending = None
                continue
            if not inside:
                continue
            match = re.match(r"^ (\.\S+)\s*$", line)
            if match:
                pending = match.group(1)
                continue
            match = re.match(r"^ (\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if match:
                name = match.group(1) or pending
                size = int(match.group(3), 16)
                if name and size:
                    sections.append((int(match.group(2), 16), size, name, match.group(4).strip()))
                pending = None
    return sorted(sections)


def file_pattern(obj):
    """A pattern for the object file as the link map names it: archive:member or the file."""
    match = re.match(r"^(.*)\((.*)\)$", obj)
    if match:
        return "*" + match.group(1).rsplit("/", 1)[-1] + ":" + match.group(2)
    return "*" + obj.rsplit("/", 1)[-1]


def output_section(name, patterns, where):
    body = "\n".join("    " + p for p in patterns)
    return f"SECTIONS\n{{\n  {name} :\n  {{\n{body}\n  }}\n}}\nINSERT {where};\n"


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    map_file, binary_name, profiles = sys.argv[1], sys.argv[2], sys.argv[3:]
    addresses, complete = set(), 0
    for profile in profiles:
        found = executed_addresses(profile, binary_name)
        if found is None:
            # Terraform kills a provider that is slow to exit, as one under callgrind may be.
            sys.stderr.write(f"{profile}: cut short, left out\n")
            continue
        sys.stderr.write(f"{profile}: {len(found)} instruction addresses of {binary_name}\n")
        addresses |= found
        complete += 1
    if complete == 0:
        sys.exit("no complete profile: run it again")
    text = input_sections(map_file, ".text")
    starts = [section[0] for section in text]
    ran = set()
    for address in addresses:
        i = bisect_right(starts, address) - 1
        if i >= 0 and address < text[i][0] + text[i][1]:
            ran.add(i)
    if not ran:
        sys.exit("no instruction of " + binary_name + " in the profiles")
    hot_objects = {text[i][3] for i in ran}
    code = [f"{file_pattern(text[i][3])}({text[i][2]})" for i in sorted(ran)
            if not GROUPED_TEXT.match(text[i][2])]

    def data_of_hot_objects(section):
        objects = []
        for _, _, _, obj in input_sections(map_file, section):
            if obj in hot_objects and obj not in objects:
                objects.append(obj)
        return [f"{file_pattern(obj)}({section} {section}.*)" for obj in objects]

    sys.stdout.write(
        "/* The provider's cold path gathered: written by scripts/cold-path-layout.sh from a profile\n"
        "   of terraform plan; regenerate it rather than edit it. */\n" +
        output_section(".text.cold_path", code, "BEFORE .text") +
        # After .rodata, not before: before it would be ahead of the page alignment that starts the
        # read-only segment, so inside the executable one.
        output_section(".rodata.cold_path", data_of_hot_objects(".rodata"), "AFTER .rodata") +
        output_section(".data.rel.ro.cold_path", data_of_hot_objects(".data.rel.ro"),
                       "BEFORE .data.rel.ro"))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the linker script that gathers the provider's cold-path code and data, and checks how
much of it a link still matches.

Usage: cold_path_layout.py <link map> <binary name> <callgrind file>... > cmake/generated/cold_path_layout.ld
       cold_path_layout.py --check <link map> [--layout FILE] [--threshold PERCENT] [--list-unmatched]

The callgrind files (made with --dump-instr=yes) say which instructions of the binary ran. An
input section of .text that holds one of them is listed for .text.cold_path, in the order of the
link map; the .rodata and .data.rel.ro sections of every object file whose code ran are listed
for .rodata.cold_path and .data.rel.ro.cold_path. Each of those output sections is inserted next
to its namesake, so the pages a short run touches sit together instead of being spread over the
whole binary (the kernel maps a file's pages in 64 KiB windows around each fault).

The layout names sections by object file and mangled name, and a name the link no longer has is
simply not matched. --check reads the link map of a provider linked with the layout (the build
writes it beside the binary) and prints how many of the layout's entries still placed something
in the cold-path sections, and how many bytes; it exits 1 below the threshold (95% by default)
and 2 when the map was linked with another layout. Only the entries are checked: new code that
the cold path runs and the layout does not list yet shows only in a fresh profile.

Why 95%. An entry that no longer matches costs nothing when its code is gone, and at most one
page fault (24 us each on the 2-core host of bench/README.md) and a 64 KiB window of RSS when its
code still runs under another name. Measured in fresh processes on a Release build (bench/README.md,
"The cold-path layout"): the full layout saves 62 of the 504 page faults by the handshake line;
dropping entries at random, the worst case, gives back 17 to 20 of them at 2%, 19 to 27 at 5% and
38 to 47 at 10%. Each of the six layouts this repository has had still matches 97.3 to 99.7% of
today's Release link (0.3 to 0.6 points less in the RelWithDebInfo build that CI checks) and
takes at most 11 faults more than the current one. So ordinary changes stay above 95%, and below
it a third or more of what the layout saves may be lost; regenerating takes a minute.
"""
import argparse
import os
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


def read_map(map_file):
    """What the link map says of the placed input sections: (records, echoed). `records` holds
    (output section, pattern, start, size, name, object) of every non-empty input section, in the
    map's order; `pattern` is the position in `echoed[output section]` of the linker script line
    that placed it, or None for one placed before the first such line. `echoed` maps each output
    section to the script lines the map repeats under it (such as
    "*libvantle_plugin.a:serve.cpp.o(.text)"), in the script's order."""
    records, echoed, output, pattern, pending = [], {}, None, None, None
    with open(map_file, errors="replace") as lines:
        for line in lines:
            if re.match(r"^\.\S", line):
                output, pattern, pending = line.split()[0], None, None
                echoed.setdefault(output, [])
                continue
            if output is None:
                continue
            if line.startswith(" *") and not line.startswith(" *fill*"):
                echoed[output].append(line.strip())
                pattern, pending = len(echoed[output]) - 1, None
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
                    records.append((output, pattern, int(match.group(2), 16), size, name,
                                    match.group(4).strip()))
                pending = None
    return records, echoed


def input_sections(records, output_section):
    """(start, size, name, object) of every non-empty input section of `output_section` and of
    its .cold_path twin (where a build linked with an earlier layout put the hot ones), from
    read_map's records."""
    wanted = (output_section, output_section + ".cold_path")
    return sorted((start, size, name, obj)
                  for output, _, start, size, name, obj in records if output in wanted)


def file_pattern(obj):
    """A pattern for the object file as the link map names it: archive:member or the file."""
    match = re.match(r"^(.*)\((.*)\)$", obj)
    if match:
        return "*" + match.group(1).rsplit("/", 1)[-1] + ":" + match.group(2)
    return "*" + obj.rsplit("/", 1)[-1]


def output_section(name, patterns, where):
    body = "\n".join("    " + p for p in patterns)
    return f"SECTIONS\n{{\n  {name} :\n  {{\n{body}\n  }}\n}}\nINSERT {where};\n"


def header(written):
    """The layout's opening comment; `written` holds (output section, input sections, bytes) as
    the layout gathers them in the build it was made from, which --check compares with."""
    sizes = "".join(f"\n     {name}: {count} sections, {size} bytes" for name, count, size in written)
    return ("/* Generated: do not edit. The provider's cold path gathered, written by\n"
            "   scripts/cold-path-layout.sh (through scripts/cold_path_layout.py) from callgrind\n"
            "   profiles of terraform plan reading one block over https. Regenerate it with\n"
            "   `bash scripts/cold-path-layout.sh` when start-up, the first calls or the linked\n"
            "   libraries change; `python3 scripts/cold_path_layout.py --check\n"
            "   build/terraform-provider-vantle.map` says how much of it a build still matches.\n"
            f"   In the build it was made from:{sizes} */\n")


def generate(map_file, binary_name, profiles):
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
    records, _ = read_map(map_file)
    text = input_sections(records, ".text")
    starts = [section[0] for section in text]
    ran = set()
    for address in addresses:
        i = bisect_right(starts, address) - 1
        if i >= 0 and address < text[i][0] + text[i][1]:
            ran.add(i)
    if not ran:
        sys.exit("no instruction of " + binary_name + " in the profiles")
    hot_objects = {text[i][3] for i in ran}
    # An archive may hold two members of one name (gRPC's two ev_epoll1_linux.cc.o): one pattern
    # places the sections of both, so it is written once.
    code, code_size = {}, 0
    for i in sorted(ran):
        if not GROUPED_TEXT.match(text[i][2]):
            code.setdefault(f"{file_pattern(text[i][3])}({text[i][2]})", None)
            code_size += text[i][1]
    code = list(code)
    written = [(".text.cold_path", len(code), code_size)]

    def data_of_hot_objects(section):
        objects, size = [], 0
        for _, section_size, _, obj in input_sections(records, section):
            if obj in hot_objects:
                size += section_size
                if obj not in objects:
                    objects.append(obj)
        written.append((section + ".cold_path", len(objects), size))
        return [f"{file_pattern(obj)}({section} {section}.*)" for obj in objects]

    rodata = data_of_hot_objects(".rodata")
    data_rel_ro = data_of_hot_objects(".data.rel.ro")
    sys.stdout.write(
        header(written) +
        output_section(".text.cold_path", code, "BEFORE .text") +
        # After .rodata, not before: before it would be ahead of the page alignment that starts the
        # read-only segment, so inside the executable one.
        output_section(".rodata.cold_path", rodata, "AFTER .rodata") +
        output_section(".data.rel.ro.cold_path", data_rel_ro, "BEFORE .data.rel.ro"))


# --check ------------------------------------------------------------------------------------

COLD_SECTIONS = (".text.cold_path", ".rodata.cold_path", ".data.rel.ro.cold_path")
DEFAULT_LAYOUT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                              os.pardir, "cmake", "generated",
                                              "cold_path_layout.ld"))
# The share of the layout's entries, in percent, below which --check fails: see the module's
# docstring for where it comes from.
DEFAULT_THRESHOLD = 95.0


def layout_patterns(layout_file):
    """({output section: [pattern, ...]} in the layout's order, {output section: (sections,
    bytes)} as its opening comment records them when it was written, empty for a layout written
    before it did)."""
    with open(layout_file, errors="replace") as f:
        content = f.read()
    written = {m.group(1): (int(m.group(2)), int(m.group(3))) for m in
               re.finditer(r"(\.\S+\.cold_path): (\d+) sections, (\d+) bytes", content)}
    patterns, current = {}, None
    for line in re.sub(r"/\*.*?\*/", "", content, flags=re.S).splitlines():
        line = line.strip()
        match = re.match(r"^(\.\S+)\s*:$", line)
        if match:
            current = match.group(1)
            patterns[current] = []
        elif line.startswith("INSERT"):
            current = None
        elif current and line.startswith("*"):
            patterns[current].append(line)
    return patterns, written


def amount(size):
    if size >= 1048576:
        return f"{size / 1048576:.1f} MiB"
    return f"{size / 1024:.1f} KiB" if size >= 1024 else f"{size} B"


def share(part, whole):
    return 100.0 * part / whole if whole else 100.0


def check(map_file, layout_file, threshold, list_unmatched=False, out=sys.stdout):
    """Prints how much of the layout the link map still matches; returns the exit status: 0 at or
    above `threshold` percent of its entries, 1 below it, 2 when the map was not linked with this
    layout."""
    listed, written = layout_patterns(layout_file)
    if not any(listed.values()):
        out.write(f"cold-path layout: {layout_file} lists no input sections\n")
        return 2
    records, echoed = read_map(map_file)
    for name in COLD_SECTIONS:
        if echoed.get(name, []) != listed.get(name, []):
            what = (f"has no {name}" if name not in echoed
                    else f"lists other entries for {name} than {layout_file}")
            out.write(f"cold-path layout: {map_file} {what}: the provider was linked without this "
                      "layout, or before it changed; link it again\n")
            return 2
    # Which entries placed something, and how much; which objects the link has at all.
    placed = {}
    objects = set()
    for output, pattern, _, size, _, obj in records:
        objects.add(file_pattern(obj))
        if output in COLD_SECTIONS and pattern is not None:
            placed[(output, pattern)] = placed.get((output, pattern), 0) + size
    rows, unmatched = [], []
    for name in COLD_SECTIONS:
        entries = listed.get(name, [])
        # A repeated entry finds nothing left to place (earlier layouts repeated some): only the
        # first of each counts.
        first = [i for i in range(len(entries)) if entries.index(entries[i]) == i]
        matched = [i for i in first if (name, i) in placed]
        size = sum(placed[(name, i)] for i in matched)
        rows.append((name, len(matched), len(first), size, written.get(name, (None, None))[1]))
        unmatched += [(name, entries[i]) for i in first if (name, i) not in placed]

    def figures(matched, total, size, size_written):
        text = f"{matched} of {total} sections ({share(matched, total):.1f}%, {amount(size)}"
        return text + (" placed)" if size_written is None else f" of {amount(size_written)})")

    matched = sum(row[1] for row in rows)
    total = sum(row[2] for row in rows)
    size = sum(row[3] for row in rows)
    # Sizes are compared only when the layout recorded them all.
    recorded = all(row[4] is not None for row in rows)
    size_written = sum(row[4] for row in rows) if recorded else None
    percent = share(matched, total)
    out.write(f"cold-path layout: {figures(matched, total, size, size_written)} still match\n")
    for row in rows:
        out.write(f"  {row[0]}: {figures(*row[1:])}\n")
    if unmatched:
        gone = sum(1 for _, entry in unmatched if entry.split("(", 1)[0] not in objects)
        out.write(f"  {len(unmatched)} unmatched: {gone} name an object the link no longer has, "
                  f"{len(unmatched) - gone} a section its object no longer has\n")
        by_object = {}
        for _, entry in unmatched:
            by_object[entry.split("(", 1)[0]] = by_object.get(entry.split("(", 1)[0], 0) + 1
        most = sorted(by_object.items(), key=lambda item: (-item[1], item[0]))
        shown = most if list_unmatched else most[:5]
        out.write("  most unmatched: " if not list_unmatched else "  unmatched by object: ")
        out.write(", ".join(f"{obj} ({count})" for obj, count in shown) +
                  (", ..." if len(shown) < len(most) else "") + "\n")
        if list_unmatched:
            for name, entry in unmatched:
                out.write(f"    {name}: {entry}\n")
    if percent < threshold:
        out.write(f"cold-path layout: {percent:.1f}% is below the {threshold:g}% it must keep: "
                  "regenerate it with scripts/cold-path-layout.sh\n")
        return 1
    return 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        parser = argparse.ArgumentParser(
            prog="cold_path_layout.py --check",
            description="How much of the layout the provider's link map still matches.")
        parser.add_argument("map", help="the link map of a provider linked with the layout")
        parser.add_argument("--layout", default=DEFAULT_LAYOUT,
                            help="the layout (default: cmake/generated/cold_path_layout.ld)")
        parser.add_argument("--threshold", type=float, default=DEFAULT_THRESHOLD,
                            help="percent of the entries below which the check fails "
                                 f"(default: {DEFAULT_THRESHOLD:g})")
        parser.add_argument("--list-unmatched", action="store_true",
                            help="print every entry that placed nothing")
        args = parser.parse_args(sys.argv[2:])
        sys.exit(check(args.map, args.layout, args.threshold, args.list_unmatched))
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    generate(sys.argv[1], sys.argv[2], sys.argv[3:])


if __name__ == "__main__":
    main()

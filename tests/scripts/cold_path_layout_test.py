#!/usr/bin/env python3
"""scripts/cold_path_layout.py against real links of a tiny program: the layout it writes from a
profile, then --check on the link maps of that program as it was profiled, after a function was
renamed, and after an object file was renamed, as ld writes them."""
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts"))
import cold_path_layout as layout_script  # noqa: E402  (found through the path above)

# Each function and table in a section of its own, as inline functions and templates are in the
# provider's objects. hot_a and hot_b run; cold_a never does.
A_C = """
int hot_a(int x) { return x * 3; }
int cold_a(int x) { return x - 1; }
const char a_table[] = "a table that the hot code's object holds";
"""
B_C = """
int hot_a(int);
int hot_b(int x) { return hot_a(x) + 1; }
int main(int argc, char **argv) { (void)argv; return hot_b(argc) == 0; }
"""


class ColdPathLayoutTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="cold-path-layout-test."))
        self.addCleanup(shutil.rmtree, self.dir)

    def run_in_dir(self, *command):
        subprocess.run(command, cwd=self.dir, check=True, capture_output=True)

    def build(self, archive_member="a.o", defines=()):
        """Compiles a.c into the archive liba.a as `archive_member` and b.c beside it."""
        (self.dir / "a.c").write_text(A_C)
        (self.dir / "b.c").write_text(B_C)
        for source in ("a.c", "b.c"):
            # Aligned as the provider's code is, so the map has fill between them.
            self.run_in_dir("cc", "-O1", "-ffunction-sections", "-fdata-sections",
                            "-falign-functions=64", *defines, "-c", source)
        if archive_member != "a.o":
            os.rename(self.dir / "a.o", self.dir / archive_member)
        (self.dir / "liba.a").unlink(missing_ok=True)
        self.run_in_dir("ar", "rcs", "liba.a", archive_member)

    def link(self, name, layout=None):
        """Links the program `name` (with `layout` as the layout, if given); returns its map."""
        command = ["cc", "-o", name, "b.o", "liba.a", f"-Wl,-Map={name}.map"]
        if layout:
            command.append(f"-Wl,-T,{layout}")
        self.run_in_dir(*command)
        return self.dir / f"{name}.map"

    def profile(self, map_file, functions):
        """A callgrind file in which the first instruction of each of `functions` ran."""
        addresses = []
        for line in map_file.read_text().splitlines():
            fields = line.split()
            if len(fields) == 2 and fields[0].startswith("0x") and fields[1] in functions:
                addresses.append(fields[0])
        self.assertEqual(len(addresses), len(functions), "every function is in the map")
        path = self.dir / "callgrind.out"
        path.write_text("version: 1\npositions: instr line\nevents: Ir\n"
                        f"ob=(1) {self.dir / 'prog'}\nfl=(1) ???\nfn=(1) main\n" +
                        "".join(f"{address} 0 1\n" for address in addresses) + "totals: 1\n")
        return path

    def write_layout(self):
        """Profiles the program linked without a layout and writes the layout for it."""
        self.build()
        profile = self.profile(self.link("prog"), ["hot_a", "hot_b", "main"])
        layout = self.dir / "layout.ld"
        written = io.StringIO()
        real_stdout, layout_script.sys.stdout = layout_script.sys.stdout, written
        try:
            layout_script.generate(str(self.dir / "prog.map"), "prog", [str(profile)])
        finally:
            layout_script.sys.stdout = real_stdout
        layout.write_text(written.getvalue())
        return layout

    def check(self, map_file, layout, threshold):
        out = io.StringIO()
        status = layout_script.check(str(map_file), str(layout), threshold, out=out)
        return status, out.getvalue()

    def test_layout_lists_what_ran_and_records_its_sizes(self):
        layout = self.write_layout().read_text()
        entries = [line.strip() for line in layout.splitlines() if line.startswith("    *")]
        self.assertIn("*liba.a:a.o(.text.hot_a)", entries)
        self.assertIn("*b.o(.text.hot_b)", entries)
        self.assertIn("*liba.a:a.o(.rodata .rodata.*)", entries)
        self.assertFalse([entry for entry in entries if "cold_a" in entry])
        self.assertRegex(layout, r"\.text\.cold_path: [1-9]\d* sections, [1-9]\d* bytes")

    def test_a_link_with_its_own_layout_matches_all_of_it(self):
        layout = self.write_layout()
        status, out = self.check(self.link("laid-out", layout), layout, 100)
        self.assertEqual(status, 0, out)
        text = layout.read_text()
        total = len([line for line in text.splitlines() if line.startswith("    *")])
        code = int(re.search(r"\.text\.cold_path: \d+ sections, (\d+) bytes", text).group(1))
        data = int(re.search(r"\.rodata\.cold_path: \d+ sections, (\d+) bytes", text).group(1))
        # The bytes placed are those recorded when the layout was written.
        self.assertIn(f"{total} of {total} sections (100.0%, {code + data} B of {code + data} B)",
                      out)
        self.assertIn(f".text.cold_path: 3 of 3 sections (100.0%, {code} B of {code} B)", out)

    def test_a_renamed_function_is_unmatched_and_fails_below_the_threshold(self):
        layout = self.write_layout()
        self.build(defines=["-Dhot_a=hot_renamed"])
        map_file = self.link("renamed", layout)
        status, out = self.check(map_file, layout, 100)
        self.assertEqual(status, 1, out)
        self.assertIn("1 unmatched: 0 name an object the link no longer has, 1 a section its "
                      "object no longer has", out)
        self.assertIn("below the 100% it must keep", out)
        # The same link passes a threshold that allows for one entry.
        status, out = self.check(map_file, layout, 50)
        self.assertEqual(status, 0, out)

    def test_a_renamed_object_is_unmatched_with_all_its_entries(self):
        layout = self.write_layout()
        self.build(archive_member="a_renamed.o")
        status, out = self.check(self.link("moved", layout), layout, 100)
        self.assertEqual(status, 1, out)
        self.assertRegex(out, r"(\d+) unmatched: \1 name an object the link no longer has, 0 a ")
        self.assertIn("*liba.a:a.o (", out)

    def test_a_map_linked_without_the_layout_or_with_another_is_refused(self):
        layout = self.write_layout()
        status, out = self.check(self.dir / "prog.map", layout, 0)
        self.assertEqual(status, 2, out)
        self.assertIn("has no .text.cold_path", out)
        map_file = self.link("laid-out", layout)
        edited = self.dir / "edited.ld"
        edited.write_text(layout.read_text().replace("(.text.hot_b)", "(.text.hot_c)"))
        status, out = self.check(map_file, edited, 0)
        self.assertEqual(status, 2, out)
        self.assertIn("lists other entries for .text.cold_path", out)

    def test_a_repeated_entry_counts_once(self):
        layout = self.write_layout()
        repeated = self.dir / "repeated.ld"
        repeated.write_text(layout.read_text().replace(
            "    *liba.a:a.o(.text.hot_a)\n",
            "    *liba.a:a.o(.text.hot_a)\n    *liba.a:a.o(.text.hot_a)\n"))
        status, out = self.check(self.link("repeated", repeated), repeated, 100)
        self.assertEqual(status, 0, out)
        self.assertNotIn("unmatched", out)


if __name__ == "__main__":
    unittest.main()

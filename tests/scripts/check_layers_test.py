#!/usr/bin/env python3
"""scripts/check-layers.py against small source trees: each breach of the layer order is named,
exactly once, and a tree without breaches passes."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-layers.py")

# Three layers, base < low < high, and main.cpp above them; every include is linked.
TREE = {
    "CMakeLists.txt": "set(VANTLE_LAYERS base low high)\n"
                      "add_executable(terraform-provider-vantle main.cpp)\n"
                      "target_link_libraries(terraform-provider-vantle PRIVATE vantle_high\n"
                      "                      vantle_warnings)\n",
    "main.cpp": '#include "internal/high/high.h"\n',
    "internal/base/CMakeLists.txt": "add_library(vantle_base STATIC base.cpp)\n",
    "internal/base/base.h": "#pragma once\n",
    "internal/base/base.cpp": '#include "internal/base/base.h"\n',
    "internal/low/CMakeLists.txt": "add_library(vantle_low STATIC low.cpp)\n"
                                   "target_link_libraries(vantle_low PRIVATE vantle_base)\n",
    "internal/low/low.h": "#pragma once\n",
    "internal/low/low.cpp": '#include "internal/low/low.h"\n#include <vector>\n'
                            '#include "internal/base/base.h"\n',
    "internal/high/CMakeLists.txt": "add_library(vantle_high STATIC high.cpp)\n"
                                    "target_link_libraries(vantle_high\n"
                                    "  PUBLIC vantle_low Threads::Threads  # the header's\n"
                                    "  PRIVATE vantle_warnings)\n",
    "internal/high/high.h": '#pragma once\n#include "internal/low/low.h"\n',
    "internal/high/high.cpp": '#include "internal/high/high.h"\n',
}


def run(changes):
    """The script's exit status and output lines on TREE with changes (path: text, None removes)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**TREE, **changes}.items():
            if text is None:
                continue
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True,
                              check=False)
        return done.returncode, done.stdout.splitlines()


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_the_order_passes(self):
        status, lines = run({})
        self.assertEqual((status, lines),
                         (0, ["check-layers: includes and links follow base < low < high < main"]))

    def test_each_breach_is_named(self):
        cases = [
            ("an upward include",
             {"internal/low/low.cpp": '#include "internal/low/low.h"\n'
                                      '#include "internal/base/base.h"\n'
                                      '#include "internal/high/high.h"\n'},
             ["internal/low/low.cpp:3: includes internal/high/, a layer above low"]),
            ("an include of no layer",
             {"internal/base/base.cpp": '#include "internal/nowhere/x.h"\n'},
             ["internal/base/base.cpp:1: includes internal/nowhere/, which is no layer"]),
            ("a missing link, the link only in a comment",
             {"internal/high/CMakeLists.txt":
                  "add_library(vantle_high STATIC high.cpp)\n"
                  "# target_link_libraries(vantle_high PUBLIC vantle_low)\n"},
             ["internal/high/high.h:2: includes internal/low/, but vantle_high does not link "
              "vantle_low"]),
            ("a link nothing includes",
             {"internal/low/low.cpp": '#include "internal/low/low.h"\n'},
             ["internal/low/CMakeLists.txt: vantle_low links vantle_base, which none of its files "
              "includes"]),
            ("a header's layer linked PRIVATE",
             {"internal/high/CMakeLists.txt":
                  "target_link_libraries(vantle_high PRIVATE vantle_low)\n"},
             ["internal/high/CMakeLists.txt: vantle_high links vantle_low PRIVATE, but one of its "
              "headers includes it: PUBLIC"]),
            ("main.cpp with a layer its executable does not link",
             {"main.cpp": '#include "internal/high/high.h"\n#include "internal/base/base.h"\n'},
             ["main.cpp:2: includes internal/base/, but terraform-provider-vantle does not link "
              "vantle_base"]),
            ("a folder outside the list",
             {"internal/extra/extra.h": "#pragma once\n"},
             ["internal/extra/: no layer of VANTLE_LAYERS in CMakeLists.txt"]),
        ]
        for name, changes, breaches in cases:
            with self.subTest(name):
                self.assertEqual(run(changes), (1, breaches))


if __name__ == "__main__":
    unittest.main()

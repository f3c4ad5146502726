#!/usr/bin/env python3
"""The layering check's rule, on small made-up trees."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layers import violations  # noqa: E402


class LayerRule(unittest.TestCase):
    def test_includes(self):
        # (including file, included header, whether it is a fault)
        cases = [
            ("app/a.cpp", "core/live/live_poll.h", False),
            ("app/a.cpp", "base/error.h", False),
            ("core/live/a.cpp", "platform/processes.h", False),
            ("platform/a.cpp", "base/json.h", False),
            ("core/live/a.h", "core/connect/probe_pass.h", False),
            ("core/live/a.cpp", "core/live/b.h", False),
            ("core/scan/a.cpp", "core/events.h", False),
            ("core/files/a.cpp", "core/events.h", False),
            ("base/a.h", "platform/b.h", True),
            ("platform/linux/a.cpp", "core/index/settings.h", True),
            ("core/index/a.cpp", "app/app_state.h", True),
            ("core/connect/a.h", "core/live/live_poll.h", True),
            ("core/journal/a.cpp", "core/convert/conv_model.h", True),
            ("core/files/a.cpp", "core/model/daw.h", True),
            ("core/events.h", "core/files/paths.h", True),
            ("core/parse/a.cpp", "tests/fixtures/temp_dir.h", True),
            ("core/parse/a.cpp", "core/unplaced/b.h", True),
        ]
        for path, header, fault in cases:
            with self.subTest(path=path, header=header):
                found = violations({path: f'#include <vector>\n\n#include "{header}"\n'})
                self.assertEqual(bool(found), fault, found)
                if fault:
                    self.assertIn(f"{path}:3: includes {header}", found[0])

    def test_what_is_not_an_include_is_not_checked(self):
        text = '// #include "app/app_state.h"\nconst char* p = "#include \\"app/a.h\\"";\n'
        self.assertEqual(violations({"base/a.cpp": text}), [])

    def test_tests_and_tools_may_include_anything(self):
        self.assertEqual(violations({"tests/core/a.cpp": '#include "app/app_state.h"\n'}), [])

    def test_a_new_core_folder_needs_a_step(self):
        found = violations({"core/unplaced/a.cpp": '#include "base/error.h"\n'})
        self.assertEqual(len(found), 1)
        self.assertIn("core/unplaced has no step", found[0])


if __name__ == "__main__":
    unittest.main()

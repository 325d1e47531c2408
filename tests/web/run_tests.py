#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Runs the browser tests (test_*.py beside this file) and ends with one
line "web: N passed, N failed[, N skipped]".

    RETRACE_PAGE_DIR=build-web RETRACE_NATIVE=build/retrace tests/web/run_tests.py [-k PATTERN]

scripts/web.sh --test sets both and builds what is missing.
"""
import os
import sys
import unittest


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    loader = unittest.TestLoader()
    if len(sys.argv) == 3 and sys.argv[1] == "-k":
        loader.testNamePatterns = ["*%s*" % sys.argv[2]]
    suite = loader.discover(here, pattern="test_*.py", top_level_dir=here)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    # A test with failing subtests counts once.
    def test_id(test):
        return getattr(test, "test_case", test).id()
    failed = len({test_id(t) for t, _ in result.failures + result.errors} |
                 {test_id(t) for t in result.unexpectedSuccesses})
    skipped = len({test_id(t) for t, _ in result.skipped})
    passed = max(0, result.testsRun - failed - skipped)
    line = "web: %d passed, %d failed" % (passed, failed)
    if skipped:
        line += ", %d skipped" % skipped
    print(line)
    sys.exit(0 if failed == 0 and result.testsRun > 0 else 1)


if __name__ == "__main__":
    main()

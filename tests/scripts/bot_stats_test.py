#!/usr/bin/env python3
"""scripts/bot-stats' verdict on tables of chances and counts: a row of no chance that shows
up fails, rare rows are pooled rather than dropped, and fair counts pass."""
import contextlib
import importlib.machinery
import importlib.util
import io
import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
loader = importlib.machinery.SourceFileLoader("bot_stats", os.path.join(ROOT, "scripts/bot-stats"))
spec = importlib.util.spec_from_loader("bot_stats", loader)
bot_stats = importlib.util.module_from_spec(spec)
loader.exec_module(bot_stats)


def verdict(cells, n):
    with contextlib.redirect_stdout(io.StringIO()):
        return bot_stats.chi_square(cells, n, "rows")


class ChiSquare(unittest.TestCase):
    def test_verdicts(self):
        cases = [
            ("fair counts pass",
             [("a", 0.5, 498), ("b", 0.3, 305), ("c", 0.2, 197)], 1000, True),
            ("a row of no chance that shows up once fails",
             [("a", 0.5, 500), ("b", 0.5, 499), ("never", 0.0, 1)], 1000, False),
            ("a row the table does not have fails",
             [("a", 0.6, 600), ("b", 0.4, 399), ("7 ?", 0.0, 1)], 1000, False),
            ("a row of no chance not seen is no failure",
             [("a", 0.5, 500), ("b", 0.5, 500), ("never", 0.0, 0)], 1000, True),
            ("rare rows far too often fail, though their pool expects under 5",
             [("a", 0.6, 600), ("b", 0.396, 380), ("r1", 0.002, 10), ("r2", 0.002, 10)],
             1000, False),
            ("rare rows as often as they should pass",
             [("a", 0.6, 601), ("b", 0.396, 395), ("r1", 0.002, 2), ("r2", 0.002, 2)],
             1000, True),
        ]
        for what, cells, n, expect in cases:
            with self.subTest(what):
                self.assertEqual(verdict(cells, n), expect)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)

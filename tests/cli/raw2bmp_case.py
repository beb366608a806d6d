# SPDX-License-Identifier: MIT
"""What raw2bmp's Python tests share: a scratch folder for each case, files
written into it, and the built program run there.

A test file ends with `raw2bmp_case.main()`, and takes the program's path as
its first argument.
"""

import os
import subprocess
import sys
import tempfile
import unittest


class Raw2bmpCase(unittest.TestCase):
    raw2bmp = ""  # the built program, set by main()

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.path = self.dir.name

    def write(self, name, data):
        with open(os.path.join(self.path, name), "wb") as out:
            out.write(data)

    def run_raw2bmp(self, *arguments, stdin=None):
        # Names as given, relative to the folder, so messages can be compared whole.
        return subprocess.run([self.raw2bmp, *arguments], cwd=self.path, input=stdin, capture_output=True,
                              check=False)


def main():
    Raw2bmpCase.raw2bmp = os.path.abspath(sys.argv.pop(1))
    unittest.main(module="__main__", verbosity=2)

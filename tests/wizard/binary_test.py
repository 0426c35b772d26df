"""The built program is a 64-bit GUI executable that needs nothing but Windows' own DLLs, with a
manifest that names Windows 8.1 and 10, common controls 6 and asInvoker."""

import os
import re
import subprocess
import unittest

BUILD = os.environ.get("KVX_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
EXE = os.path.join(BUILD, "setup-x86_64.exe")

SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "gdi32.dll", "kernel32.dll",
    "msvcrt.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "version.dll", "wininet.dll", "ws2_32.dll", "bcrypt.dll",
    "uxtheme.dll",
}


def objdump(*args):
    return subprocess.run(["x86_64-w64-mingw32-objdump", *args, EXE], check=True,
                          capture_output=True, text=True).stdout


class BinaryTest(unittest.TestCase):
    def test_pe32_plus_gui_with_system_imports_only(self):
        headers = objdump("-p")
        self.assertRegex(headers, r"Magic\s+020b")
        self.assertRegex(headers, r"Subsystem\s+00000002")
        dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", headers)}
        self.assertTrue(dlls, "no imports found")
        self.assertLessEqual(dlls, SYSTEM_DLLS, f"non-system imports: {sorted(dlls - SYSTEM_DLLS)}")
        for runtime in ("libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"):
            self.assertNotIn(runtime, dlls)

    def test_wininet_loaded_on_first_use(self):
        # A run that never goes on the network must not load WinINet at start-up: the program
        # imports it through a delay-load table, whose DLL name is in the file, not in the imports.
        dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", objdump("-p"))}
        self.assertNotIn("wininet.dll", dlls)
        with open(EXE, "rb") as f:
            self.assertIn(b"WININET.dll", f.read())

    def test_manifest(self):
        with open(EXE, "rb") as f:
            data = f.read()
        start = data.find(b"<assembly")
        self.assertGreater(start, 0, "no manifest in the program")
        manifest = data[start:data.find(b"</assembly>", start)].decode("utf-8")
        self.assertIn("{1f676c76-80e1-4239-95bb-83d0f6d0da78}", manifest)  # Windows 8.1
        self.assertIn("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", manifest)  # Windows 10 and 11
        self.assertIn('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', manifest)
        self.assertIn('level="asInvoker"', manifest)


if __name__ == "__main__":
    unittest.main()

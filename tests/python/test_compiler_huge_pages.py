"""The library preloaded into the compilers (cmake/compiler_huge_pages.cpp, built as
cmake/KvqCompilerLauncher.cmake builds it) marks the private anonymous memory a program
maps for transparent huge pages, and nothing else; a mapping the kernel refuses fails as
it would without the library."""
import errno
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT

MAP_STACK = 0x20000

# Maps 4 MB as the case asks and prints the kernel's flags for that memory, or the error.
PROBE = """
import ctypes, mmap, sys
kind = sys.argv[1]
flags = {"private": mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS,
         "stack": mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS | %d,
         "shared": mmap.MAP_SHARED | mmap.MAP_ANONYMOUS,
         "file": mmap.MAP_PRIVATE,
         "too large": mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS}[kind]
try:
    if kind == "file":
        with open(sys.argv[2], "r+b") as file:
            region = mmap.mmap(file.fileno(), 4 << 20, flags=flags)
    else:
        region = mmap.mmap(-1, 1 << 60 if kind == "too large" else 4 << 20, flags=flags)
except OSError as error:
    print("error", error.errno)
    sys.exit()
address = ctypes.addressof(ctypes.c_char.from_buffer(region))
inside = False
for line in open("/proc/self/smaps"):
    head = line.split()[0]
    if "-" in head and ":" not in head:
        start, end = (int(part, 16) for part in head.split("-"))
        inside = start <= address < end
    elif inside and head == "VmFlags:":
        print(" ".join(line.split()[1:]))
""" % MAP_STACK

CASES = {"private": True, "stack": False, "shared": False, "file": False}


@pytest.fixture(scope="module")
def library(tmp_path_factory):
    if shutil.which("g++") is None or not pathlib.Path("/sys/kernel/mm/transparent_hugepage").is_dir():
        pytest.skip("needs g++ and a kernel with transparent huge pages")
    built = tmp_path_factory.mktemp("huge_pages") / "huge_pages.so"
    subprocess.run(["g++", "-O2", "-shared", "-fPIC", "-Wl,--as-needed", "-o", str(built),
                    str(ROOT / "cmake" / "compiler_huge_pages.cpp")], check=True)
    return built


def probe(library, *arguments):
    """What PROBE prints, run with `library` preloaded (None: without it)."""
    environment = dict(os.environ)
    environment.pop("LD_PRELOAD", None)
    if library is not None:
        environment["LD_PRELOAD"] = str(library)
    run = subprocess.run([sys.executable, "-c", PROBE, *arguments], capture_output=True, text=True, check=True,
                         env=environment)
    return run.stdout.split()


@pytest.mark.parametrize("kind, marked", CASES.items())
def test_only_private_anonymous_memory_is_marked(library, tmp_path, kind, marked):
    mapped = tmp_path / "mapped"
    mapped.write_bytes(bytes(4 << 20))
    flags = probe(library, kind, str(mapped))
    assert flags and flags[0] != "error"
    assert ("hg" in flags) == marked, flags


def test_a_refused_mapping_fails_as_without_the_library(library):
    refused = probe(library, "too large")
    assert refused == ["error", str(errno.ENOMEM)]
    assert refused == probe(None, "too large")

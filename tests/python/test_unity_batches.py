"""A unity build's batches are evened out once every target is defined
(kvq_even_unity_batches in cmake/KvqHelpers.cmake): a target whose sources would leave a
short last batch gets one batch fewer, each a little larger; a last batch of half a
batch or more, and a target whose batches are tuned, stay as they are. Sources kept out
of the batches do not count, wherever the target is defined."""
import re
import shutil
import subprocess

import pytest

from conftest import ROOT

# name: (sources, batch size, sources kept out of the batches, tuned), the batches expected
CASES = {
    "short_last": ((34, 16, 0, False), [17, 17]),
    "short_last_odd": ((33, 16, 0, False), [17, 16]),
    "many_batches": ((113, 16, 0, False), [17, 17, 17, 17, 17, 17, 11]),
    "suite_size": ((37, 32, 0, False), [37]),
    "half_a_batch_kept": ((24, 16, 0, False), [16, 8]),
    "exact": ((32, 16, 0, False), [16, 16]),
    "one_batch": ((10, 16, 0, False), [10]),
    "kept_out_do_not_count": ((28, 16, 6, False), [22]),
    "tuned": ((34, 16, 0, True), [16, 16, 2]),
}


def target_lines(name, sources, size, kept_out, tuned):
    files = [f"{name}_{i}.cpp" for i in range(sources)]
    lines = [f"add_library({name} STATIC {' '.join(files)})", f"kvq_unity_build({name})",
             f"set_target_properties({name} PROPERTIES UNITY_BUILD_BATCH_SIZE {size})"]
    if kept_out:
        lines.append(f"set_source_files_properties({' '.join(files[:kept_out])} "
                     "PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)")
    if tuned:
        lines.append(f"set_target_properties({name} PROPERTIES KVQ_UNITY_BATCHES_FIXED ON)")
    return files, lines


@pytest.mark.skipif(shutil.which("cmake") is None, reason="no cmake")
def test_short_last_batches_are_folded_into_the_others(tmp_path):
    source, build = tmp_path / "source", tmp_path / "build"
    # The targets live in a folder below the project's, as the project's own do: their
    # sources are named relative to it.
    (source / "parts").mkdir(parents=True)
    lines = []
    for name, ((sources, size, kept_out, tuned), _) in CASES.items():
        files, made = target_lines(name, sources, size, kept_out, tuned)
        for file in files:
            (source / "parts" / file).write_text(f"int {file[:-4]}() {{ return 0; }}\n")
        lines += made
    (source / "parts" / "CMakeLists.txt").write_text("\n".join(lines) + "\n")
    (source / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.24)\nproject(batches CXX)\n"
        f"include({ROOT}/cmake/KvqHelpers.cmake)\nset(KVQ_UNITY_BUILD ON)\n"
        "add_subdirectory(parts)\nkvq_even_unity_batches()\n")
    subprocess.run(["cmake", "-S", str(source), "-B", str(build)], check=True, capture_output=True)

    for name, (_, expected) in CASES.items():
        batches = sorted((build / "parts" / "CMakeFiles" / f"{name}.dir" / "Unity").glob("unity_*_cxx.cxx"),
                         key=lambda path: int(re.search(r"unity_(\d+)_", path.name).group(1)))
        sizes = [len(re.findall(r"^#include ", path.read_text(), re.MULTILINE)) for path in batches]
        assert sizes == expected, name

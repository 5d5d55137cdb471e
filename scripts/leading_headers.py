"""The external headers a source takes in before any line of the project's own code, and
the sets of them that several sources may share as one precompiled header.

A source's leading headers are those it includes, directly or through project headers
that hold nothing but includes so far, before the first line that is neither an
include, `#pragma once`, a comment nor blank, in any project file. Up to that line no
code of the project has been read, so a precompiled header of some of them changes
nothing that code sees, provided it holds no header the source does not lead with and
opens as the source opens (see `opening`): the external headers are otherwise read in
another order, which they do not depend on.
"""
import functools
import os
import pathlib
import re
import subprocess

from cpp_includes import DIRECTIVE, SPELLED, logical_lines

PRAGMA_ONCE = re.compile(r"^\s*#\s*pragma\s+once\s*$")
INCLUDE = re.compile(r"^\s*#\s*include\b")

# What a precompiled header saves a check that starts from it, and costs when it is
# built, each as a share of reading its headers without one: a declaration is still read
# out of it, and building writes it out besides reading it (measured over the project's
# sources: about 0.5 for standard headers alone, more with gtest or fmt; about 1.1).
SAVED_SHARE = 0.6
BUILD_SHARE = 1.2


def search_folders(command: list[str]) -> list[pathlib.Path]:
    """The folders a command searches for an include in <…>, in order: -I, then -isystem."""
    folders = {"-I": [], "-isystem": []}
    for index, word in enumerate(command):
        for option, found in folders.items():
            if word == option and index + 1 < len(command):
                found.append(command[index + 1])
            elif word.startswith(option) and len(word) > len(option):
                found.append(word[len(option):])
    return [pathlib.Path(folder) for folder in folders["-I"] + folders["-isystem"]]


@functools.lru_cache(maxsize=None)
def _opening_includes(path: pathlib.Path) -> tuple[tuple[str | None, str | None], ...]:
    """The includes a file opens with, each as (quoted, angled) spelling, and a last
    (None, None) where something else follows them."""
    found = []
    for _, line in logical_lines(path.read_text(encoding="utf-8-sig", errors="replace")):
        if not line.strip() or PRAGMA_ONCE.match(line):
            continue
        directive = DIRECTIVE.match(line)
        spelled = SPELLED.match(directive.group(1)) if directive and INCLUDE.match(line) else None
        if spelled is None:
            found.append((None, None))
            break
        found.append((spelled.group(1), spelled.group(2)))
    return tuple(found)


@functools.lru_cache(maxsize=None)
def _found(beside: pathlib.Path | None, spelling: str, search: tuple[pathlib.Path, ...],
           root: pathlib.Path) -> pathlib.Path | None:
    """The project file an include names (searched beside the includer first when quoted),
    or none for a file outside the project or one not found."""
    for folder in ((beside,) if beside is not None else ()) + search:
        if (folder / spelling).is_file():
            found = pathlib.Path(os.path.realpath(folder / spelling))
            return found if found.is_relative_to(root) else None
    return None


def leading_headers(source: pathlib.Path, root: pathlib.Path, search: list[pathlib.Path]) -> list[str]:
    """The spellings of the source's leading external headers (<…> only), in order.

    A project file is one under `root`; a quoted include of another, a computed include,
    an `#include_next` or any other directive ends the leading headers, as code does."""
    headers: list[str] = []
    read: set[pathlib.Path] = set()
    folders = tuple(search)

    def reads_no_code(path: pathlib.Path) -> bool:
        read.add(path)
        for quoted, angled in _opening_includes(path):
            if quoted is None and not angled:
                return False
            project_file = _found(path.parent if quoted is not None else None, quoted or angled, folders, root)
            if project_file is not None:
                if project_file not in read and not reads_no_code(project_file):
                    return False
            elif quoted is not None:
                return False
            elif angled not in headers:
                headers.append(angled)
        return True

    try:
        reads_no_code(source)
    except OSError:
        return []
    return headers


def header_weights(command: list[str], headers: list[str], directory: str,
                   scratch: pathlib.Path) -> dict[str, int]:
    """What reading each header costs, as the bytes of the files it is first to take in when
    the headers are read in turn under the command's options; one byte each if the
    preprocessor cannot tell. An empty marker file between two headers, in `scratch` (made
    here), shows where the files of one end."""
    weights = dict.fromkeys(headers, 1)
    markers = {}
    text = ""
    try:
        scratch.mkdir()
        for number, header in enumerate(headers):
            marker = scratch / f"header-{number}"
            marker.write_text("")
            markers[str(marker)] = header
            text += f'#include "{marker}"\n#include <{header}>\n'
    except OSError:
        return weights
    run = subprocess.run(command + ["-x", "c++-header", "-", "-E", "-H", "-o", os.devnull], input=text, text=True,
                         capture_output=True, cwd=directory)
    if run.returncode != 0:
        return weights
    header = None
    for line in run.stderr.splitlines():
        dots, _, path = line.partition(" ")
        if not dots or dots.strip(".") or not path:
            continue
        if path in markers:
            header = markers[path]
        elif header is not None:
            try:
                weights[header] += os.path.getsize(path)
            except OSError:
                pass
    return weights


def opening(header: str) -> str:
    """What a header that comes first stands for: a header of the C++ standard library (a
    name without a folder or suffix) the same as any other, since each first sets up the C
    library's options alone; any other header itself (Python.h must come first)."""
    return "" if "/" not in header and "." not in header else header


def shared_sets(leading: list[list[str]], weights: dict[str, int]) -> list[tuple[str, ...] | None]:
    """For each source's leading headers, the header set it precompiles with, or none: a set
    of its leading headers that opens as they do (see `opening`), in the order it is
    included; sets are chosen while one saves its users more than it costs to build."""
    def weight(headers) -> int:
        return sum(weights.get(header, 1) for header in headers)

    def saving(headers) -> float:
        return SAVED_SHARE * weight(headers)

    sources = [(opening(headers[0]), frozenset(headers)) for headers in leading if headers]
    candidates = set(sources)
    distinct = list(candidates)
    for index, (first, headers) in enumerate(distinct):
        for other_first, other in distinct[index + 1:]:
            if other_first == first and any(opening(header) == first for header in headers & other):
                candidates.add((first, headers & other))
    saved = [0.0] * len(sources)
    chosen: list[tuple[str, frozenset]] = []
    while True:
        best, best_gain = None, 0.0
        for candidate in candidates:
            first, headers = candidate
            each = saving(headers)
            users = sum(max(0.0, each - saved[index]) for index, (lead, own) in enumerate(sources)
                        if lead == first and headers <= own)
            gain = users - BUILD_SHARE * weight(headers)
            if gain > best_gain:
                best, best_gain = candidate, gain
        if best is None:
            break
        chosen.append(best)
        candidates.discard(best)
        for index, (lead, own) in enumerate(sources):
            if lead == best[0] and best[1] <= own:
                saved[index] = max(saved[index], saving(best[1]))
    picked: list[tuple[str, ...] | None] = []
    for headers in leading:
        usable = [(saving(set_), set_) for first, set_ in chosen
                  if headers and first == opening(headers[0]) and set_ <= frozenset(headers)]
        if not usable:
            picked.append(None)
            continue
        _, set_ = max(usable, key=lambda found: (found[0], sorted(found[1])))
        picked.append(tuple(sorted(set_, key=lambda header: (opening(header) != opening(headers[0]), header))))
    return picked

"""The includes of a C++ file, read as the preprocessor reads them, and the project
files they name; shared by scripts/check_include_order and scripts/check_detail_includes.

A line ending in a backslash goes on in the next; a comment is one space (a block
comment over several lines joins them); a directive may be spelled `# include`,
`%:include`, `#include_next` or `#import`. A text or raw text is read past whole, so
that neither a `//` inside a text nor a directive inside a raw text is taken for code.
"""
import os
import pathlib
import re
from typing import NamedTuple

# Every suffix under which a compiler or an include may take C or C++ code; a name
# ending ".in" is read by the suffix before it (configure_file makes a source of it).
SUFFIXES = {".c", ".cc", ".cpp", ".cxx", ".c++", ".cppm", ".ixx", ".h", ".hh", ".hpp", ".hxx", ".h++", ".inc",
            ".inl", ".ipp", ".tcc", ".tpp"}
# What else may sit among the sources: files no compiler reads. A file with any other
# suffix is refused rather than passed over, so a new kind of source is never unchecked.
DATA_SUFFIXES = {".md", ".txt", ".json", ".sql"}
TOKEN = re.compile(r"""
      /\*.*?\*/                                             # a block comment
    | //[^\n]*                                              # a line comment
    | (?<!\w)(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(.*?\)\1"     # a raw text: its lines hold no directive
    | "(?:\\.|[^"\\\n])*"                                   # a text
    | '(?:\\.|[^'\\\n])*'                                   # a character
    """, re.DOTALL | re.VERBOSE)
DIRECTIVE = re.compile(r"^\s*(?:#|%:)\s*(?:include_next|include|import)\b\s*(.*)$")
SPELLED = re.compile(r'^(?:"([^"]*)"|<([^>]*)>)')
# Marks a line that a block comment or raw text took away, so that later lines keep
# their numbers.
TAKEN = "\0"


def is_source(path: pathlib.PurePath) -> bool:
    """Whether the checks read the file's includes: a C or C++ source or header."""
    name = path.name.removesuffix(".in") if path.name.endswith(".in") else path.name
    return pathlib.PurePath(name).suffix.lower() in SUFFIXES


def is_data(path: pathlib.PurePath) -> bool:
    """Whether the file is one that no compiler reads, so the checks may pass over it."""
    return path.suffix.lower() in DATA_SUFFIXES


class Include(NamedTuple):
    line: int  # the line its directive starts on
    quoted: bool  # "…" rather than <…>
    spelling: str | None  # none: a computed include (a macro), which no check can read


def logical_lines(text: str) -> list[tuple[int, str]]:
    """The lines as the preprocessor reads them, each with the number of the line it
    starts on."""
    joined, starts, continued = [], [], False
    for number, line in enumerate(text.split("\n"), 1):
        line = line.removesuffix("\r")
        body = line.removesuffix("\\")
        if continued:
            joined[-1] += body
        else:
            joined.append(body)
            starts.append(number)
        continued = body != line

    def blank(match: re.Match) -> str:
        token = match.group()
        if token.startswith("//"):
            return " "
        if token.startswith("/*"):
            return " " + TAKEN * token.count("\n")
        if match.group(1) is not None:
            return '""' + TAKEN * token.count("\n")
        return token

    lines = []
    for line in TOKEN.sub(blank, "\n".join(joined)).split("\n"):
        lines.append(line.replace(TAKEN, ""))
        lines.extend([""] * line.count(TAKEN))
    return list(zip(starts, lines))


def includes(path: pathlib.Path) -> list[Include]:
    """Every include of a file, in order."""
    found = []
    # A byte-order mark is no part of the first line (the compilers skip it too).
    for number, line in logical_lines(path.read_text(encoding="utf-8-sig", errors="replace")):
        directive = DIRECTIVE.match(line)
        if directive is None:
            continue
        spelled = SPELLED.match(directive.group(1))
        if spelled is None:
            found.append(Include(number, False, None))
        else:
            found.append(Include(number, spelled.group(1) is not None, spelled.group(1) or spelled.group(2) or ""))
    return found


def included_file(root: pathlib.Path, source: pathlib.Path, include: Include,
                  search: list[pathlib.Path]) -> pathlib.PurePosixPath | None:
    """The project file an include names, relative to the checkout: where the compiler
    finds it (a quoted one next to the including file first, then in the folders
    searched), or, for a spelling from kvq/ that names no file (a tree checked in
    part), where it would be; none for a file outside the project or a computed
    include."""
    if include.spelling is None:
        return None
    folders = ([source.parent] if include.quoted else []) + search
    for folder in folders:
        candidate = folder / include.spelling
        if candidate.is_file():
            relative = os.path.relpath(os.path.normpath(candidate), root)
            return None if relative.startswith("..") else pathlib.PurePosixPath(relative)
    written = os.path.normpath(include.spelling)
    return pathlib.PurePosixPath("src", written) if written.startswith("kvq/") else None

"""The map of the code as the build gives it: the components in the order of
KVQ_COMPONENTS in the top-level CMakeLists.txt, and the rooms a component's
CMakeLists.txt lists; shared by scripts/check_include_order, which holds the includes to
it, and scripts/check_readme_uses, which holds the contributor's page to it."""
import pathlib
import re
import sys

COMPONENTS = re.compile(r"^set\(KVQ_COMPONENTS\s+([^)]*)\)", re.MULTILINE)
ROOMS = re.compile(r"kvq_add_component\(\s*(\w+)\s[^)]*?\bROOMS\s+([\w\s]*?)\s*(?=\bSOURCES\b|\bDEPS\b|\))")
PYTHON_ROOMS = re.compile(r"^set\(KVQ_PYTHON_ROOMS\s+([^)]*)\)", re.MULTILINE)


def component_order(root: pathlib.Path) -> list[str]:
    """The component list of the top-level CMakeLists.txt, lowest first, then python."""
    match = COMPONENTS.search((root / "CMakeLists.txt").read_text())
    if match is None:
        sys.exit("CMakeLists.txt: no set(KVQ_COMPONENTS ...) list")
    return match.group(1).split() + ["python"]


def room_orders(root: pathlib.Path) -> dict[str, dict[str, int]]:
    """Each component with rooms: its rooms' ranks, lowest first."""
    orders = {}
    for listing in sorted((root / "src" / "kvq").glob("*/CMakeLists.txt")):
        for name, rooms in ROOMS.findall(listing.read_text()):
            orders[name] = rooms.split()
    python = root / "src" / "python" / "CMakeLists.txt"
    if python.is_file() and (match := PYTHON_ROOMS.search(python.read_text())):
        orders["python"] = match.group(1).split()
    return {name: {room: rank for rank, room in enumerate(rooms)} for name, rooms in orders.items()}

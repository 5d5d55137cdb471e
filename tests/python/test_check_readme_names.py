"""scripts/check_readme_names on the README and the guide's pages: a path of the
checkout, a link, a link's heading or a name of the package that is not there fails the
check, naming the page and line; fenced code and outside links are not followed."""
import shutil
import subprocess

import pytest

from conftest import ROOT

PAGE = "# Runs\n\nText.\n\n## Ctrl-C and `KeyboardInterrupt`\n\n## Ctrl-C and `KeyboardInterrupt`\n"


def check(tmp_path, page):
    """Runs the check in a checkout of its own: one component, the package's code, a page."""
    (tmp_path / "scripts").mkdir()
    shutil.copy(ROOT / "scripts" / "check_readme_names", tmp_path / "scripts")
    (tmp_path / "src" / "kvq" / "base").mkdir(parents=True)
    (tmp_path / "src" / "python").mkdir()
    (tmp_path / "src" / "python" / "builder.cpp").write_text("// SimulatorBuilder from_yaml\n")
    (tmp_path / "python" / "kvq_sdk").mkdir(parents=True)
    (tmp_path / "python" / "kvq_sdk" / "tessarul.py").write_text("class TessarulDataProvider: pass\n")
    (tmp_path / "examples").mkdir()
    (tmp_path / "examples" / "backtest.yaml").write_text("{}\n")
    (tmp_path / "examples" / "README.md").write_text("# Examples\n\n`backtest.yaml`, [back](../README.md)\n")
    (tmp_path / "docs").mkdir()
    (tmp_path / "docs" / "runs.md").write_text(PAGE)
    (tmp_path / "README.md").write_text(page)
    done = subprocess.run([str(tmp_path / "scripts" / "check_readme_names")], capture_output=True, text=True)
    return done.returncode, done.stderr


@pytest.mark.parametrize("page, faults", [
    ("See `examples/backtest.yaml`, `examples/*.yaml`, `kvq_sdk.SimulatorBuilder.from_yaml`,\n"
     "`kvq_sdk.tessarul.TessarulDataProvider()`, [runs](docs/runs.md#ctrl-c-and-keyboardinterrupt-1),\n"
     "[top](#title), [a site](https://example.org/x.md) and `build/dev/nothing`.\n# Title\n", ""),
    ("x\n\n`examples/simulation.yaml` and `tests/*.py`\n",
     "README.md:3: `examples/simulation.yaml`: no such file or folder in the checkout\n"
     "README.md:3: `tests/*.py`: no such file or folder in the checkout\n"),
    ("[a](docs/metrics.md) [b](docs/runs.md#ctrl-c) [c](docs/runs.md#ctrl-c-and-keyboardinterrupt-2)\n",
     "README.md:1: a link to docs/metrics.md: no such file\n"
     "README.md:1: a link to docs/runs.md#ctrl-c: no such heading in docs/runs.md\n"
     "README.md:1: a link to docs/runs.md#ctrl-c-and-keyboardinterrupt-2: no such heading in docs/runs.md\n"),
    ("`kvq_sdk.SimulatorBuilder.from_toml` and `kvq_sdk.Simulatorr`\n",
     "README.md:1: `kvq_sdk.SimulatorBuilder.from_toml`: no from_toml in the package's code\n"
     "README.md:1: `kvq_sdk.Simulatorr`: no Simulatorr in the package's code\n"),
    ("```python\n# [a](docs/none.md) `examples/none.yaml`\n```\n\n# Fenced\n[up](#fenced) [no](#python)\n",
     "README.md:6: a link to #python: no such heading in README.md\n"),
])
def test_the_guide_names_only_what_the_checkout_has(tmp_path, page, faults):
    assert check(tmp_path, page) == (1 if faults else 0, faults)

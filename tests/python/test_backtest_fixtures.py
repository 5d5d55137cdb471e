"""scripts/make_backtest_fixtures: the committed answers of the back-test example are
exactly what the seeded script makes, so they can be made again and reviewed as code."""
import subprocess
import sys

from conftest import ROOT

FOLDER = ROOT / "tests" / "fixtures" / "market_data" / "graphql" / "backtest"


def test_the_committed_answers_are_what_the_script_makes(tmp_path):
    subprocess.run([sys.executable, ROOT / "scripts" / "make_backtest_fixtures", tmp_path], check=True,
                   capture_output=True)
    made = {path.name: path.read_bytes() for path in tmp_path.iterdir()}
    committed = {path.name: path.read_bytes() for path in FOLDER.iterdir()}
    assert sorted(made) == sorted(committed)
    assert [name for name in made if made[name] != committed[name]] == []

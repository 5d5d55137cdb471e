"""A simulator saved by the release at d6dce88 right after a step that failed (a Python
generator raised at block 20220170) holds that block's other requests in its mem pool,
owed by no block: that release dropped them at its next step and processed the block
again, its generators handing them out anew. Read today, the save runs on as the
undisturbed run does: no request runs twice and none is lost.

The fixture was written by that release's kvq_sdk running the example simulation with
py_objects_sim's Book and Noise(("a", 1.0)) and the Raiser below (raising at block
20220170), iterated until the step failed, then saved with `to_json()`."""
import json
import pathlib

import kvq_sdk
from py_objects_sim import Book, Factory, Noise, build

FIXTURE = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "python" / "saved_after_failed_step.json"


class Raiser:
    """No requests; raises once, at block `block` (None: never)."""

    def __init__(self, block):
        self.block = block

    def id(self):
        return "raiser"

    def next(self, clock, state, metrics):
        if clock.current_block() == self.block:
            self.block = None
            raise ValueError("a generator raised")
        return ([], None)


def test_a_save_after_a_failed_step_runs_on_as_the_undisturbed_run():
    text = FIXTURE.read_text()
    saved = json.loads(text)["inner"]
    assert saved["current_block"] == 20220170 and saved.get("owed_requests") is None
    assert [tx["source"] for tx in saved["mem_pool"]["tx"]] == ["noise"]  # the leftover

    resumed = kvq_sdk.Simulator.from_json(text)
    assert json.loads(resumed.to_json())["inner"]["mem_pool"]["tx"] == []
    series = resumed.run_to_dict()
    undisturbed = build(Factory([Book()], [Noise([("a", 1.0)]), Raiser(None)]))
    whole = undisturbed.run_to_dict()

    assert series.keys() == whole.keys()
    for name, points in series.items():
        steps = len(points["values"])
        assert steps == 41  # blocks 20220170 to 20220210
        assert points["block_timestamps"] == whole[name]["block_timestamps"][-steps:], name
        assert points["values"] == whole[name]["values"][-steps:], name
    executed = resumed.get_py_protocol("py_book").executed
    assert executed == undisturbed.get_py_protocol("py_book").executed
    assert [block for block, _ in executed].count(20220170) == 1

"""activate_log: installs the log subscriber once per process, from KVQ_LOG and NO_COLOR.

Each case runs in a fresh interpreter, since a subscriber can be installed only once."""
import os
import subprocess
import sys

import pytest

ACTIVATE = "import kvq_sdk; kvq_sdk.activate_log()"


def run(code, **env):
    environment = {k: v for k, v in os.environ.items() if k not in ("KVQ_LOG", "NO_COLOR")}
    environment.update(env)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment, check=True)


def test_without_directives_only_errors_are_recorded_and_nothing_is_printed():
    result = run(ACTIVATE + "; print('done')")
    assert result.stdout == "done\n"
    assert result.stderr == ""


def test_info_directive_prints_the_enabling_line():
    result = run(ACTIVATE, KVQ_LOG="info", NO_COLOR="1")
    lines = result.stdout.splitlines()
    assert len(lines) == 1
    assert "INFO" in lines[0]
    assert lines[0].endswith("kvq_sdk::kvq_sdk: Log enabled with level: info")


def test_bad_directive_is_skipped_with_a_warning():
    result = run(ACTIVATE, KVQ_LOG="debug,kvq_sdk=notalevel", NO_COLOR="1")
    assert result.stdout.strip().endswith("Log enabled with level: debug")
    assert "ignoring `kvq_sdk=notalevel`:" in result.stderr


@pytest.mark.parametrize("no_color,coloured", [("1", False), ("", True)])
def test_no_color_switches_escape_sequences_off(no_color, coloured):
    result = run(ACTIVATE, KVQ_LOG="info", NO_COLOR=no_color)
    assert ("\x1b[" in result.stdout) is coloured


def test_second_activation_raises_and_keeps_the_first_filter():
    code = ACTIVATE + """
try:
    kvq_sdk.activate_log()
except Exception as error:
    print(type(error).__module__, type(error).__name__, error.args)
"""
    result = run(code, KVQ_LOG="warn", NO_COLOR="1")
    assert result.stdout == (
        "kvq_sdk SetGlobalDefaultError ('Error setting global default subscriber: "
        "a global default trace dispatcher has already been set',)\n"
    )

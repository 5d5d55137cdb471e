"""The suite's timer for pytest-timeout: a hung test fails by its name and the run goes on,
and the whole run ends within its bound (`session_timeout`) with every hung test named.

pytest-timeout's own methods do not do both: its thread method ends the whole run at the
first hang, and its signal method arms SIGALRM, which tests use for their own timers
(the first such test disarms it for the rest of its run). This timer is a thread of its
own that, at the test's bound, sends SIGUSR2 to the main thread, whose handler fails the
test there: a wait in Python or in the package's native code (which checks for signals)
ends with it. A test still running `hang_grace` seconds (30) later is stuck where no
signal reaches; then the run ends as the thread method ends it, after naming every test
that hung. A test that holds the interpreter's lock leaves this thread no turn: pytest's
`faulthandler_timeout` (with `faulthandler_exit_on_timeout`) ends the run then.

A test's bound is `timeout`, cut to what is left of `session_timeout`; pytest-timeout ends
the run between tests once `session_timeout` is past, and the summary says how many tests
that left unrun. So a run ends within `session_timeout` + `hang_grace` seconds, or
`faulthandler_timeout` after its last test started.

It calls pytest-timeout's `timeout_sigalrm` and `timeout_timer` and replaces a field of its
settings, none of them its public interface: it is written against pytest-timeout 2.4.0,
the version pyproject.toml requires and scripts/setup installs.

Loaded with `-p hang_bound` (pyproject.toml).
"""
import signal
import sys
import threading
import time

import pytest
import pytest_timeout

SIGNAL = signal.SIGUSR2


class Bound:
    """The run's deadline, the tests that ran past their bound and those that ended."""

    def __init__(self, session_timeout, grace):
        self.grace = grace
        self.deadline = time.monotonic() + session_timeout if session_timeout else None
        self.hung = []
        self.ended = set()
        self.session = None

    def for_test(self, timeout):
        if self.deadline is None:
            return timeout
        return max(min(timeout, self.deadline - time.monotonic()), 1.0)


BOUND = pytest.StashKey[Bound]()


def pytest_addoption(parser):
    parser.addini("hang_grace", "Seconds a test sent its timeout signal may take to give way before the run ends",
                  default="30")


def pytest_configure(config):
    session_timeout = config.getoption("session_timeout") or config.getini("session_timeout")
    config.stash[BOUND] = Bound(float(session_timeout) if session_timeout else None, float(config.getini("hang_grace")))


def pytest_sessionstart(session):
    session.config.stash[BOUND].session = session


@pytest.hookimpl(wrapper=True)
def pytest_runtest_protocol(item):
    try:
        return (yield)
    finally:
        item.config.stash[BOUND].ended.add(item.nodeid)


@pytest.hookimpl(tryfirst=True)
def pytest_timeout_set_timer(item, settings):
    if threading.current_thread() is not threading.main_thread():
        return None  # pytest-timeout's own thread method
    bound = item.config.stash[BOUND]
    settings = settings._replace(timeout=bound.for_test(settings.timeout))
    ended = threading.Event()
    fired = threading.Event()

    def fail_in_main_thread(signum, frame):
        __tracebackhide__ = True
        if fired.is_set() and not ended.is_set():
            pytest_timeout.timeout_sigalrm(item, settings)

    def watch():
        if ended.wait(settings.timeout):
            return
        bound.hung.append(item.nodeid)
        fired.set()
        signal.pthread_kill(threading.main_thread().ident, SIGNAL)
        if ended.wait(bound.grace):
            return
        print(f"\nhang_bound: {item.nodeid} did not give way {bound.grace:g} s after its bound; the run ends here. "
              f"Tests that hung: {', '.join(bound.hung)}", file=sys.stderr, flush=True)
        pytest_timeout.timeout_timer(item, settings)

    previous = signal.signal(SIGNAL, fail_in_main_thread) or signal.SIG_DFL
    watcher = threading.Thread(target=watch, name=f"hang_bound {item.nodeid}", daemon=True)

    def cancel():
        ended.set()
        watcher.join()
        signal.signal(SIGNAL, previous)

    item.cancel_timeout = cancel
    watcher.start()
    return True


def pytest_terminal_summary(terminalreporter, config):
    bound = config.stash[BOUND]
    if bound.hung:
        terminalreporter.write_line(f"hang_bound: tests that hung: {', '.join(bound.hung)}")
    session = bound.session
    unrun = session.testscollected - len(bound.ended)
    if session.shouldfail and unrun > 0:
        terminalreporter.write_line(f"hang_bound: {unrun} of {session.testscollected} tests not run ({session.shouldfail})")

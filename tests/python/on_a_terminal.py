"""Runs a command whose descriptor 1 is a pseudo-terminal that this process reads, as a
user's terminal is: a terminal never says whether a write would wait."""
import os
import subprocess
import threading


def run_on_a_terminal(command, env, timeout):
    """Returns the command's exit status, its standard error and what reached the terminal."""
    master, slave = os.openpty()
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE, env=env)
    os.close(slave)
    received = []

    def read():
        try:
            while chunk := os.read(master, 65536):
                received.append(chunk)
        except OSError:  # the terminal's last writer has gone
            pass

    reader = threading.Thread(target=read)
    reader.start()
    try:
        _, errors = child.communicate(timeout=timeout)
    finally:
        child.kill()
        reader.join()
        os.close(master)
    return child.returncode, errors.decode(errors="replace"), b"".join(received)

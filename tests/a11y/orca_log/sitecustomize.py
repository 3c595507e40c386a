"""Loaded into Orca by tst_orca.py (PYTHONPATH): Orca writes its debug log through a
block-buffered file, so what it said reaches the file kilobytes later. The log named by
ORV_ORCA_DEBUG_FILE is opened line-buffered instead, so the test reads each spoken line as Orca
speaks it. Nothing else changes."""

import builtins

import os

_open = builtins.open
_log = os.environ.get("ORV_ORCA_DEBUG_FILE")


def _open_line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if _log and buffering == -1 and "w" in mode and "b" not in mode and str(file) == _log:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = _open_line_buffered

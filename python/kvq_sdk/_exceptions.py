"""The package's exception and warning classes: one class of each name per process.

The classes are not attributes of the package (its names are fixed), so `pickle`
cannot find one by its name. An instance pickles instead as a call of `_rebuild` with
its class's name, arguments and attributes, which gives the receiving process's own
class of that name: a process pool's worker hands its failure to the parent whole, and
`except` there catches it by the class the package raises. The extension makes every
class here when it loads, so a process that never raised one unpickles it too.
"""
import pickle

# Every class made so far, by name; the extension asks for each while it loads.
_classes = {}


def _exception_class(name, base, doc):
    """The class `kvq_sdk.<name>` deriving from `base`, made on the first call."""
    made = _classes.get(name)
    if made is None:
        namespace = {"__module__": "kvq_sdk", "__reduce__": _reduce}
        if doc is not None:
            namespace["__doc__"] = doc
        # The first stored wins, should two threads make one at once.
        made = _classes.setdefault(name, type(name, (base,), namespace))
    return made


def _reduce(error):
    """What `pickle` keeps of an error: its class's name, its arguments, its attributes."""
    return _rebuild, (type(error).__name__, error.args), vars(error) or None


def _rebuild(name, args):
    """An instance of this process's class `name` with `args`."""
    made = _classes.get(name)
    if made is None:
        raise pickle.UnpicklingError(f"kvq_sdk has no exception class named {name!r}")
    return made(*args)

"""The package's exception and warning classes: one class of each name per process.

The classes are not attributes of the package (its names are fixed), so `pickle`
cannot find one by its name. An instance pickles instead as a call of `_rebuild` with
its class's name, arguments and attributes, which gives the receiving process's own
class of that name: a process pool's worker hands its failure to the parent whole, and
`except` there catches it by the class the package raises. The extension makes every
class here when it loads, so a process that never raised one unpickles it too. A
user's subclass of one of them pickles as Python pickles any exception.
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
    """What `pickle` keeps of an error: its class's name, its arguments, its attributes.

    Only the package's own classes go by name. A class deriving from one (a user's
    `class MyError(type(err))`) pickles as Python pickles exceptions, by its own module
    and name: by the package's name it would come back as another class, or not at all
    when the name is not the package's, and a pool whose result fails to unpickle waits
    for ever."""
    if _classes.get(type(error).__name__) is not type(error):
        return BaseException.__reduce__(error)
    return _rebuild, (type(error).__name__, error.args), vars(error) or None


def _rebuild(name, args):
    """An instance of this process's class `name` with `args`."""
    made = _classes.get(name)
    if made is None:
        raise pickle.UnpicklingError(f"kvq_sdk has no exception class named {name!r}")
    return made(*args)

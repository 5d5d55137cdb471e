"""A user's subclass of one of the package's exception classes, and workers that raise
it, for test_exception_subclasses.py: a module of its own so that a spawned worker
imports them by name, as it would a user's."""
import kvq_sdk


def _package_class():
    """The class of the package's error for a document that is no YAML."""
    try:
        kvq_sdk.SimulatorBuilder.from_yaml("[")
    except Exception as error:
        return type(error)
    raise AssertionError("the document was read")


class SweepPointError(_package_class()):
    """What a user raises for a failing point of a sweep, the point kept as an attribute."""

    def __init__(self, point, text):
        super().__init__(point, text)
        self.point = point


def fail_at(point):
    """Raises the user's error for `point`, with a note, chained to the package's own error."""
    try:
        kvq_sdk.SimulatorBuilder.from_yaml("[")
    except Exception as error:
        raised = SweepPointError(point, f"point {point} failed")
        raised.add_note(f"swept point {point}")
        raise raised from error


def describe(error):
    """What the parent compares of an error that came back from a worker."""
    return {"class": f"{type(error).__module__}.{type(error).__qualname__}",
            "same_class": type(error) is SweepPointError, "args": list(error.args), "attributes": vars(error),
            "is_package_error": isinstance(error, _package_class()), "text": str(error)}

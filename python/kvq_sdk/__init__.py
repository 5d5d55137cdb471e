"""Simulation of on-chain DeFi markets, block by block, with a native core."""
from .kvq_sdk import *  # noqa: F403
from .kvq_sdk import __all__, __doc__  # noqa: F401

__all__ = list(__all__)
# The extension module itself is not part of the public surface.
del kvq_sdk  # noqa: F821

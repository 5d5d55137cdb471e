"""Python-side state classes of the simulator's wallets.

A protocol keeps its own state for a token in a wallet's metadata, as an instance of
one of these classes: the token's name, symbol and decimals (from `TokenMetadata`)
and whatever attributes the protocol sets. A wallet hands such an object to the
engine as the bytes of its `dumps()` and takes it back with `pickle.loads`;
unpickling runs code, so load wallets and saved simulations only from a trusted
source.
"""
import pickle

from . import TokenMetadata

__all__ = ["StateCERC20", "StateScaledBalanceToken"]


class _TokenState(TokenMetadata):
    """Token metadata with a protocol's attributes, pickled together."""

    def dumps(self) -> bytes:
        """The object's pickle: what a wallet stores for it in the engine."""
        return pickle.dumps(self)

    def __getstate__(self):
        return TokenMetadata.__getstate__(self), dict(self.__dict__)

    def __setstate__(self, state):
        metadata, attributes = state
        TokenMetadata.__setstate__(self, metadata)
        self.__dict__.update(attributes)


class StateCERC20(_TokenState):
    """State of a Compound-style cToken held in a wallet."""


class StateScaledBalanceToken(_TokenState):
    """State of a token whose balances are scaled by an index (Aave-style aToken) held in a wallet."""

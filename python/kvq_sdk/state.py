"""Python-side state classes of the simulator's wallets."""

"""kvq_sdk.tessarul: BlockNumberOrTimestamp, the provider's construction, its call
pattern and the methods answered from the example's recorded cache."""
import datetime
import decimal
import os
import pathlib
import socket
import subprocess
import sys
import textwrap
import threading

import pytest

import kvq_sdk
from kvq_sdk import tessarul
from recorded_market_data import cache_rows, instant

BNT = tessarul.BlockNumberOrTimestamp
UTC = datetime.timezone.utc
POOL = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"
# The example cache's entry both the exchange-rate call and get_spot_values below read.
RECORDED_RATES = (f"uniswap_v3_pool_exchange_rate(contract = Asset {{ address: {POOL} }}, "
                  "begin = BlockNumber(16999999), end = Some(BlockNumber(17099998)), limit = None, offset = None)")


@pytest.fixture(scope="module")
def provider():
    return tessarul.TessarulDataProvider()


def provider_error_text(excinfo):
    assert type(excinfo.value).__name__ == "TessarulDataProviderError"
    return str(excinfo.value)


# --- the submodule and the class facts ---------------------------------------------

def test_submodule_names_in_order():
    names = [n for n in vars(tessarul) if not n.startswith("__")]
    assert names == ["BlockNumberOrTimestamp", "full_version", "TessarulDataProvider"]
    assert not hasattr(kvq_sdk, "TessarulDataProvider")


def test_class_facts():
    assert tessarul.TessarulDataProvider.__module__ == "kvq_sdk"
    assert BNT.__module__ == "tessarul"
    assert tessarul.TessarulDataProvider.__text_signature__ == "(config_path=None)"
    for cls in (BNT, tessarul.TessarulDataProvider):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    with pytest.raises(TypeError, match="^unhashable type"):
        hash(BNT.block_number(1))
    with pytest.raises(TypeError, match="^No constructor defined for BlockNumberOrTimestamp$"):
        BNT()


@pytest.mark.parametrize("name, signature", [
    ("token_info", "($self, blockchain, token)"),
    ("all_token_info", "($self, blockchain)"),
    ("blocks_from_interval", "($self, blockchain, begin, end=None)"),
    ("uniswap_v3_pool_calls", "($self, contract, begin, end=None, limit=None, offset=None)"),
    ("uniswap_v3_pool_exchange_rate", "($self, contract, begin, end=None, limit=None, offset=None)"),
    ("uniswap_v3_pool_liquidity_positions", "($self, contract, timestamp)"),
    ("uniswap_v3_pool_slot0_data", "($self, contract, date)"),
    ("uniswap_v3_pool_info", "($self, contract)"),
    ("uniswap_v3_token_pair_pools", "($self, token0, token1=None)"),
    ("get_univ3_pool_info", "($self, token0, token1, token0_address, token1_address)"),
    ("get_spot_values", "($self, pool_address, begin, end=None, limit=None)"),
    ("get_spot_values_at_timestamps", "($self, pool_address, timestamps)"),
    ("get_timestamps_from_interval", "($self, timestamp_start, timestamp_end)"),
    ("compound_v2_globals", "($self, begin_block=None, end_block=None, begin=None, end=None)"),
    ("compound_v2_market_list", "($self)"),
    ("compound_v2_market_borrow_index", "($self, market, event_type, at_block=None, at=None)"),
    ("compound_v2_market_calls", "($self, markets, begin, end=None, limit=None, offset=None)"),
    ("compound_v2_market_snapshot", "($self, market, exclusive_upper_bound, at_block=None, at=None)"),
])
def test_method_signatures(name, signature):
    assert getattr(tessarul.TessarulDataProvider, name).__text_signature__ == signature


# --- BlockNumberOrTimestamp --------------------------------------------------------

@pytest.mark.parametrize("value, text, representation", [
    (BNT.block_number(17000000), "BlockNumber(17000000)", "BlockNumberOrTimestamp.block_number(17000000)"),
    (BNT.timestamp(datetime.datetime(2024, 1, 31, 8, 5, 9, 123456, tzinfo=UTC)),
     "Timestamp(2024-01-31 08:05:09 UTC)",
     "BlockNumberOrTimestamp.timestamp(datetime.datetime(2024, 1, 31, 8, 5, 9, tzinfo=datetime.timezone.utc))"),
    (BNT.timestamp(-1), "Timestamp(1969-12-31 23:59:59 UTC)",
     "BlockNumberOrTimestamp.timestamp(datetime.datetime(1969, 12, 31, 23, 59, 59, tzinfo=datetime.timezone.utc))"),
])
def test_texts(value, text, representation):
    assert str(value) == text
    assert repr(value) == representation


def test_equality_and_no_order():
    assert BNT.timestamp(0) == BNT.timestamp(datetime.datetime(1970, 1, 1, tzinfo=UTC))
    assert BNT.timestamp(True) == BNT.timestamp(1)
    assert BNT.timestamp(datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(0)))) \
        == BNT.timestamp(0)
    a = BNT.timestamp(datetime.datetime(2024, 1, 1, 0, 0, 0, 1, tzinfo=UTC))
    b = BNT.timestamp(datetime.datetime(2024, 1, 1, 0, 0, 0, 2, tzinfo=UTC))
    assert a != b and str(a) == str(b) and repr(a) == repr(b)
    assert BNT.block_number(1) != BNT.timestamp(1)
    assert (BNT.block_number(5) == 5) is False
    assert (BNT.block_number(5) != 5) is True
    with pytest.raises(TypeError):
        BNT.block_number(1) < BNT.block_number(2)


@pytest.mark.parametrize("call, error, message", [
    (lambda: BNT.timestamp(datetime.datetime(2024, 1, 1)), TypeError, "Expected datetime.datetime or int"),
    (lambda: BNT.timestamp(datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=1)))),
     TypeError, "Expected datetime.datetime or int"),
    (lambda: BNT.timestamp(1.5), TypeError, "Expected datetime.datetime or int"),
    (lambda: BNT.timestamp("0"), TypeError, "Expected datetime.datetime or int"),
    (lambda: BNT.timestamp(2**63), TypeError, "Expected datetime.datetime or int"),
    (lambda: BNT.timestamp(9_223_372_037), ValueError, "Cannot convert 9223372037 to a datetime"),
    (lambda: BNT.timestamp(-9_223_372_037), ValueError, "Cannot convert -9223372037 to a datetime"),
    (lambda: BNT.timestamp(datetime.datetime(2262, 4, 12, tzinfo=UTC)), ValueError, "invalid or out-of-range date"),
    (lambda: BNT.timestamp(datetime.datetime(1677, 9, 21, tzinfo=UTC)), ValueError, "invalid or out-of-range date"),
    (lambda: BNT.block_number(1.5), TypeError, "argument 'n': "),
    (lambda: BNT.block_number(-1), OverflowError, ""),
    (lambda: BNT.block_number(2**64), OverflowError, ""),
])
def test_construction_errors(call, error, message):
    with pytest.raises(error) as excinfo:
        call()
    assert type(excinfo.value) is error
    assert str(excinfo.value).startswith(message)


def test_range_ends_are_held():
    assert str(BNT.timestamp(9_223_372_036)) == "Timestamp(2262-04-11 23:47:16 UTC)"
    assert str(BNT.timestamp(-9_223_372_036)) == "Timestamp(1677-09-21 00:12:44 UTC)"
    assert str(BNT.timestamp(datetime.datetime(2262, 4, 11, 23, 47, 16, 854775, tzinfo=UTC))) \
        == "Timestamp(2262-04-11 23:47:16 UTC)"


# The ends of the clock's range as a datetime can hold them (whole microseconds): the
# lowest instant is 00:12:43.145224192, so .145224 lies just below it.
LOWEST_HELD = datetime.datetime(1677, 9, 21, 0, 12, 43, 145225, tzinfo=UTC)
HIGHEST_HELD = datetime.datetime(2262, 4, 11, 23, 47, 16, 854775, tzinfo=UTC)
MICROSECOND = datetime.timedelta(microseconds=1)


@pytest.mark.parametrize("take", [
    lambda p, t: BNT.timestamp(t),
    lambda p, t: p.uniswap_v3_pool_liquidity_positions(POOL, t),
    lambda p, t: p.compound_v2_globals(begin_block=None, end=t),
    lambda p, t: p.get_spot_values_at_timestamps(POOL, [HIGHEST_HELD, t]),
    lambda p, t: p.get_timestamps_from_interval(LOWEST_HELD, t),
], ids=["timestamp(t)", "argument", "optional argument", "sequence element", "second argument"])
def test_instants_at_the_ends_of_the_range(provider, take):
    for held in (LOWEST_HELD, HIGHEST_HELD):
        try:
            take(provider, held)
        except Exception as failure:  # the instant was taken: the query found nothing recorded
            assert type(failure).__name__ == "TessarulDataProviderError", failure
    for beyond in (LOWEST_HELD - MICROSECOND, HIGHEST_HELD + MICROSECOND):
        with pytest.raises(ValueError) as excinfo:
            take(provider, beyond)
        assert (type(excinfo.value), str(excinfo.value)) == (ValueError, "invalid or out-of-range date")


def test_documented_texts():
    assert BNT.timestamp.__text_signature__ == "(t)"
    assert "1677-09-21T00:12:43.145224192Z to 2262-04-11T23:47:16.854775807Z" in BNT.timestamp.__doc__
    assert (BNT.__doc__, BNT.block_number.__doc__, tessarul.TessarulDataProvider.__doc__) == (None, None, "")


# --- construction ------------------------------------------------------------------

def run_fresh(body, **env):
    code = "import kvq_sdk\nfrom kvq_sdk import tessarul\n" + textwrap.dedent(body)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env={**os.environ, **env}, timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_failed_configuration_is_remembered(tmp_path):
    out = run_fresh(f"""
        for path in ({str(tmp_path / 'missing.toml')!r}, {os.environ['TESSARUL_CONFIG']!r}, None):
            try:
                tessarul.TessarulDataProvider(path)
            except Exception as e:
                print(type(e).__name__, str(e).startswith(
                    "TessarulDataProvider error: Error initializing TessarulDataProvider: "))
        """)
    assert out.splitlines() == ["TessarulDataProviderError True"] * 3


def test_a_missing_connection_file_is_named(tmp_path):
    missing = tmp_path / "missing.toml"
    out = run_fresh(f"""
        try:
            tessarul.TessarulDataProvider({str(missing)!r})
        except Exception as e:
            print(str(e))
        """)
    assert out == ("TessarulDataProvider error: Error initializing TessarulDataProvider: Tessarul error: "
                   f"No such file or directory (os error 2): file '{missing}'\n")


def test_a_failed_call_names_the_service_and_the_setting_that_ran_out(tmp_path):
    # The service takes the connection (the system does, in its backlog) and never answers.
    out = run_fresh(f"""
        import os, pathlib, socket
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        port = listener.getsockname()[1]
        folder = pathlib.Path({str(tmp_path)!r})
        (folder / "service.toml").write_text(f'[proxy]\\nurl = "http://127.0.0.1:{{port}}/graphql"\\nstall-timeout = 1\\n')
        os.environ.update(TESSARUL_CONFIG=str(folder / "service.toml"), TESSARUL_LOG=str(folder / "calls.log"))
        del os.environ["TESSARUL_CACHE_DIR"]
        try:
            tessarul.TessarulDataProvider().token_info("Ethereum", "WETH")
        except Exception as e:
            print(port)
            print(str(e))
        """)
    port, text = out.splitlines()
    assert text == ("TessarulDataProvider error: Error in token_info: Generic error: Failed to send request: "
                    f"GraphQL service http://127.0.0.1:{port}: timed out after 1 s waiting for the answer to progress "
                    "(setting `stall-timeout`)")
    # The call log keeps the outermost message.
    assert "-> Failure(Failed to send request) in " in (tmp_path / "calls.log").read_text()


def mysql_refusing_logins(refusal):
    """A MySQL-protocol stand-in on loopback that answers every login with an error packet
    (1045) whose message is `refusal`; its listening socket. It serves from this process
    while the call runs in a child."""
    def packet(sequence, payload):
        return len(payload).to_bytes(3, "little") + bytes([sequence]) + payload
    caps = 1 | 4 | 8 | 512 | 8192 | 32768 | (1 << 19)  # 4.1 protocol, plugin auth
    greeting = (b"\x0a10.11.0-stand-in\0" + (1).to_bytes(4, "little") + b"abcdefgh\0" +
                (caps & 0xffff).to_bytes(2, "little") + b"\x21" + (2).to_bytes(2, "little") +
                (caps >> 16).to_bytes(2, "little") + b"\x15" + bytes(10) + b"ijklmnopqrst\0" +
                b"mysql_native_password\0")
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)

    def serve():
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return  # closed
            with client:
                client.sendall(packet(0, greeting))
                client.recv(4096)
                client.sendall(packet(2, b"\xff" + (1045).to_bytes(2, "little") + b"#28000" + refusal))
    threading.Thread(target=serve, daemon=True).start()
    return listener


def refused_call(tmp_path, said, user, password):
    """What a fresh process prints (the error's str, then its repr) of a token_info call
    to a MySQL-protocol server that refuses the login saying `said`, its call log in
    tmp_path/calls.log."""
    with mysql_refusing_logins(said) as server:
        (tmp_path / "db.toml").write_text(
            f'[connection.starrocks]\nhost = "127.0.0.1"\nport = {server.getsockname()[1]}\nuser = "{user}"\n'
            f'password = "{password}"\ndatabase = "d"\n')
        return run_fresh("""
            import os
            del os.environ["TESSARUL_CACHE_DIR"]
            try:
                tessarul.TessarulDataProvider().token_info("Ethereum", "WETH")
            except Exception as e:
                print(str(e))
                print(repr(e))
            """, TESSARUL_CONFIG=str(tmp_path / "db.toml"), TESSARUL_LOG=str(tmp_path / "calls.log"))


def test_a_password_the_database_quotes_shows_as_a_mask(tmp_path):
    # The server quotes the password it was given, as sent and percent-encoded.
    out = refused_call(tmp_path, b"wrong password p@ss:w/rd% (p%40ss%3Aw%2Frd%25)", "u", "p@ss:w/rd%")
    logged = (tmp_path / "calls.log").read_text()
    text = out.splitlines()[0]
    assert text == "TessarulDataProvider error: Error in token_info: Generic error: wrong password *** (***)"
    assert "-> Failure(wrong password *** (***)) in " in logged
    assert "p@ss" not in out + logged and "p%40" not in out + logged


REFUSAL = "Access denied for user 'kvq'@'localhost' (using password: YES)"


@pytest.mark.parametrize("password", ["a", "s", "password", "kvq", "localhost", "'", "@"])
@pytest.mark.parametrize("said, shown", [
    # The server's own refusal reads as it was said, the user's name and the client's
    # host in it too, but for a host that holds the password.
    (REFUSAL, REFUSAL),
    # Quoted as a value, the password is masked whatever it is.
    ('password "{}" is wrong (pw={})', 'password "***" is wrong (pw=***)'),
], ids=["refusal", "value"])
def test_a_short_password_leaves_the_refusal_readable(tmp_path, password, said, shown):
    if password == "password":
        shown = shown.replace('password "', '*** "')
    if password in "localhost":
        shown = shown.replace("'kvq'@'localhost'", "'kvq'@'***'")
    out = refused_call(tmp_path, said.replace("{}", password).encode(), "kvq", password)
    text, representation = out.splitlines()
    assert text == "TessarulDataProvider error: Error in token_info: Generic error: " + shown
    assert shown in representation
    assert f"-> Failure({shown}) in " in (tmp_path / "calls.log").read_text()


HOST_REFUSAL = "Access denied for user 'kvq'@'{}' (using password: YES)"


# A server that names the password as the client's host, alone, within a longer host or
# beside the real client's host, as sent or percent-encoded, has the host part masked
# whole in the error's str and repr and in the call log. (No query has a PostgreSQL
# form, so no call from Python reaches a PostgreSQL login.)
@pytest.mark.parametrize("host", ["S3cretPw", "xS3cretPw", "S3cretPw.example", "%53%33cretPw"])
@pytest.mark.parametrize("said, shown", [
    (HOST_REFUSAL, HOST_REFUSAL.format("***")),
    (REFUSAL + " after " + HOST_REFUSAL, REFUSAL + " after " + HOST_REFUSAL.format("***")),
], ids=["alone", "beside"])
def test_a_password_named_as_the_host_masks_the_whole_host(tmp_path, host, said, shown):
    out = refused_call(tmp_path, said.format(host).encode(), "kvq", "S3cretPw")
    text, representation = out.splitlines()
    assert text == "TessarulDataProvider error: Error in token_info: Generic error: " + shown, out
    assert shown in representation
    logged = (tmp_path / "calls.log").read_text()
    assert shown in logged
    assert "S3cretPw" not in out + logged and "%53%33" not in out + logged


def test_an_interrupt_releases_a_call_whose_task_is_stuck(tmp_path):
    # Opening a FIFO that nobody reads never returns: the call's task stays there, and
    # the interrupted caller is released all the same.
    fifo = tmp_path / "calls.log"
    os.mkfifo(fifo)
    out = run_fresh(f"""
        import os, signal
        os.environ["TESSARUL_LOG"] = {str(fifo)!r}
        def interrupt(signum, frame):
            raise KeyboardInterrupt
        signal.signal(signal.SIGALRM, interrupt)
        signal.setitimer(signal.ITIMER_REAL, 0.5)
        try:
            tessarul.TessarulDataProvider().token_info("Ethereum", "WETH")
        except KeyboardInterrupt:
            print("interrupted")
        """)
    assert out == "interrupted\n"


def test_first_configuration_wins(tmp_path):
    out = run_fresh(f"""
        tessarul.TessarulDataProvider()
        tessarul.TessarulDataProvider({str(tmp_path / 'missing.toml')!r})
        tessarul.TessarulDataProvider(config_path=None)
        print("ok")
        """)
    assert out == "ok\n"


@pytest.mark.parametrize("argument", [3, pathlib.Path("x.toml")])
def test_config_path_type(argument):
    with pytest.raises(TypeError, match="^argument 'config_path': "):
        tessarul.TessarulDataProvider(config_path=argument)


# --- the call pattern --------------------------------------------------------------

@pytest.mark.parametrize("call, error, message", [
    (lambda p: p.token_info(1, "WETH"), TypeError, "argument 'blockchain': "),
    (lambda p: p.token_info("ethereum", "WETH"), None,
     "TessarulDataProvider error: Error in token_info: Cannot convert string 'ethereum' into Blockchain id"),
    (lambda p: p.blocks_from_interval("x", 100), TypeError, "argument 'begin': "),
    (lambda p: p.blocks_from_interval("Ethereum", BNT.block_number(1), 5), TypeError, "argument 'end': "),
    (lambda p: p.uniswap_v3_pool_calls("abc", BNT.block_number(1)), None,
     "TessarulDataProvider error: Error in uniswap_v3_pool_calls: input string has an invalid prefix"),
    (lambda p: p.uniswap_v3_pool_calls("0x" + "1" * 39, BNT.block_number(1)), None,
     "TessarulDataProvider error: Error in uniswap_v3_pool_calls: input string has an invalid number of bytes"),
    (lambda p: p.uniswap_v3_pool_slot0_data("0x" + "1" * 39 + "g", BNT.block_number(1)), None,
     "TessarulDataProvider error: Error in uniswap_v3_pool_slot0_data: Invalid byte g at position 39"),
    (lambda p: p.uniswap_v3_pool_exchange_rate(POOL, BNT.block_number(1), limit=-1), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda p: p.uniswap_v3_pool_exchange_rate(POOL, BNT.block_number(1), offset=2**32), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda p: p.uniswap_v3_pool_exchange_rate(POOL, BNT.block_number(1), limit=2**64), OverflowError, ""),
    (lambda p: p.uniswap_v3_pool_liquidity_positions(POOL, datetime.datetime(2024, 1, 1)), TypeError,
     "argument 'timestamp': expected a datetime with non-None tzinfo"),
    (lambda p: p.uniswap_v3_pool_liquidity_positions(POOL, datetime.datetime(2262, 4, 12, tzinfo=UTC)), ValueError,
     "invalid or out-of-range date"),
    (lambda p: tessarul.TessarulDataProvider.token_info(object(), "Ethereum", "WETH"), TypeError, ""),
])
def test_argument_errors(provider, call, error, message):
    with pytest.raises(Exception) as excinfo:
        call(provider)
    if error is None:
        assert provider_error_text(excinfo) == message
    else:
        assert type(excinfo.value) is error
        assert str(excinfo.value).startswith(message)


def test_query_failure_keeps_the_provider_usable(provider):
    # Not recorded in the cache, and nothing listens at the service.
    with pytest.raises(Exception) as excinfo:
        provider.token_info("Ethereum", "NOT-RECORDED")
    assert provider_error_text(excinfo).startswith("TessarulDataProvider error: Error in token_info: ")
    assert provider.token_info("Ethereum", "WETH").symbol == "WETH"


# --- methods answered from the recorded cache -----------------------------------------

def test_token_info(provider):
    token = provider.token_info("Ethereum", "WETH")
    assert type(token).__name__ == "TokenInfo" and type(token).__module__ == "kvq_sdk"
    assert token.address == "0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2"
    assert list(token.to_dict()) == ["address", "name", "symbol", "decimals", "verified"]
    assert token.to_dict()["decimals"] == 18
    assert str(token) == repr(token) == (
        f"TokenInfo(address='{token.address}', name='{token.name}', symbol='WETH', decimals=18, "
        f"verified={'true' if token.verified else 'false'})")
    assert token.to_dict() is not token.to_dict()
    with pytest.raises(AttributeError):
        token.symbol = "x"
    with pytest.raises(TypeError, match="^No constructor defined for TokenInfo$"):
        type(token)()


def test_blocks_from_interval(provider):
    result = provider.blocks_from_interval("Ethereum", BNT.block_number(17000000), BNT.block_number(17000049))
    assert type(result).__name__ == "BlockInfoColumns"
    assert [(f.name, f.type, f.doc) for f in result.describe()] == [
        ("number", "Sequence[int]", None), ("timestamp", "Sequence[int]", None)]
    columns = result.move_as_dict()
    assert list(columns) == ["number", "timestamp"]
    assert columns["number"] == list(range(17000000, 17000050))
    assert all(type(t) is int for t in columns["timestamp"])
    assert result.move_as_dict() == {"number": [], "timestamp": []}
    assert [f.name for f in type(result).describe()] == ["number", "timestamp"]


def test_exchange_rate(provider):
    result = provider.uniswap_v3_pool_exchange_rate(POOL, BNT.block_number(16999999), BNT.block_number(17099998))
    columns = result.move_as_dict()
    assert list(columns) == ["timestamp", "block_number", "exchange_rate"]
    rows = cache_rows(RECORDED_RATES)
    assert columns == {"timestamp": [int(instant(r["timestamp"]).timestamp()) for r in rows],
                       "block_number": [r["block_number"] for r in rows],
                       "exchange_rate": [r["exchange_rate"] for r in rows]}
    assert all(type(r) is float for r in columns["exchange_rate"])


def test_move_as_dict_type_check(provider):
    result = provider.blocks_from_interval("Ethereum", BNT.block_number(17000000), BNT.block_number(17000049))
    # The interpreter's method descriptor refuses another object before the method runs.
    with pytest.raises(TypeError):
        type(result).move_as_dict(1)


DESCRIBE_DOC = """describe()
--

Describe the fields with their name, doc, and type.

Returns
-------
Sequence[FieldDesc]

Examples
--------

```python
>>> import pytessarul
>>> fields = duvodidera.BlockInfoColumns.describe()
>>> print("\\n".join(f"{f.name} ({f.type}): {f.doc}" for f in fields))
```"""

MOVE_DOC = """move_as_dict($self)
--

Move result structure into a Python dictionary, after which, the result structure will be empty.

Parameters
----------
self: pytessarul result structure

Returns:
dict

Examples
--------

>>> result = duvodidera.token_prices(source, "UniswapV2", "0xdac17f958d2ee523a2206206994597c13d831ec7", "1 day")
>>> df = pandas.DataFrame.from_dict(result.move_as_dict())
# df can be used as any pandas dataframe"""


def test_column_docstrings(provider):
    cls = type(provider.blocks_from_interval("Ethereum", BNT.block_number(17000000), BNT.block_number(17000049)))
    assert cls.__module__ == "kvq_sdk"
    # The interpreter splits the signature header off __doc__; rebuild it for the golden text.
    assert f"describe{cls.describe.__text_signature__}\n--\n\n{cls.describe.__doc__}" == DESCRIBE_DOC
    assert f"move_as_dict{cls.move_as_dict.__text_signature__}\n--\n\n{cls.move_as_dict.__doc__}" == MOVE_DOC
    with pytest.raises(TypeError, match="^No constructor defined for BlockInfoColumns$"):
        cls()


def test_pool_info(provider):
    info = provider.uniswap_v3_pool_info(POOL.upper().replace("0X", "0x"))
    assert type(info).__name__ == "UniswapV3PoolInfo"
    keys = ["token0", "token1", "token0_symbol", "token1_symbol", "token0_decimals", "token1_decimals",
            "created_at_timestamp", "fee_tier", "tick_spacing"]
    values = info.to_dict()
    assert list(values) == keys
    assert values == {key: getattr(info, key) for key in keys}
    assert info.token0 == info.token0.lower()
    assert type(info.fee_tier) is decimal.Decimal
    assert info.created_at_timestamp.tzinfo == UTC
    stamp = info.created_at_timestamp.strftime("%Y-%m-%d %H:%M:%S")
    assert str(info) == repr(info) == (
        f"UniswapV3PoolInfo(token0='{info.token0}', token1='{info.token1}', token0_symbol='{info.token0_symbol}', "
        f"token1_symbol='{info.token1_symbol}', token0_decimals={info.token0_decimals}, "
        f"token1_decimals={info.token1_decimals}, created_at_timestamp={stamp} UTC, fee_tier={info.fee_tier}, "
        f"tick_spacing={info.tick_spacing})")


def test_get_spot_values(provider):
    times, rates = provider.get_spot_values("0x" + POOL[2:].upper(), "16999999",
                                            "+17099998")
    rows = cache_rows(RECORDED_RATES)
    assert times == [instant(r["timestamp"]) for r in rows] and rates == [r["exchange_rate"] for r in rows]
    assert all(t.tzinfo == UTC for t in times) and all(type(r) is float for r in rates)
    assert provider.get_spot_values_at_timestamps(POOL, []) == []


@pytest.mark.parametrize("call, message", [
    (lambda p: p.get_spot_values("0X" + "1" * 40, "x"),
     "Error in get_spot_values: Invalid asset address 0X" + "1" * 40 + ": input string has an invalid prefix"),
    (lambda p: p.get_spot_values(POOL, "12a"), "Error in get_spot_values: Invalid block number: invalid digit found in string"),
    (lambda p: p.get_spot_values(POOL, "1", ""),
     "Error in get_spot_values: Invalid block number: cannot parse integer from empty string"),
    (lambda p: p.get_spot_values(POOL, str(2**64)),
     "Error in get_spot_values: Invalid block number: number too large to fit in target type"),
    (lambda p: p.get_spot_values_at_timestamps("0x12", []),
     "Error in get_spot_values_at_timestamps: Invalid asset address 0x12: input string has an invalid number of bytes"),
])
def test_spot_value_errors(provider, call, message):
    with pytest.raises(Exception) as excinfo:
        call(provider)
    assert provider_error_text(excinfo) == "TessarulDataProvider error: " + message


@pytest.mark.parametrize("call, error, message", [
    (lambda p: p.get_spot_values(POOL, 17000000), TypeError, "argument 'begin': "),
    (lambda p: p.get_spot_values(POOL, "1", limit=-1), OverflowError, "out of range integral type conversion attempted"),
    (lambda p: p.get_spot_values_at_timestamps(POOL, "2024"), TypeError, "argument 'timestamps': "),
    (lambda p: p.get_spot_values_at_timestamps(POOL, [datetime.datetime(2024, 1, 1)]), TypeError,
     "argument 'timestamps': expected a datetime with non-None tzinfo"),
    (lambda p: p.get_timestamps_from_interval(datetime.datetime(1600, 1, 1, tzinfo=UTC),
                                              datetime.datetime(2024, 1, 1, tzinfo=UTC)),
     ValueError, "invalid or out-of-range date"),
])
def test_spot_value_argument_errors(provider, call, error, message):
    with pytest.raises(error) as excinfo:
        call(provider)
    assert type(excinfo.value) is error
    assert str(excinfo.value).startswith(message)


def test_token_pair_pools(provider):
    result = provider.uniswap_v3_token_pair_pools("WETH", "USDC")
    described = [(f.name, f.type) for f in result.describe()]
    assert described[8] == ("fee_tier", "Sequence[decimal.Decimal]")
    columns = result.move_as_dict()
    assert list(columns) == [name for name, _ in described]
    assert len(columns["pool_address"]) > 0
    assert all(fee.as_tuple().exponent == -4 for fee in columns["fee_tier"])
    assert all(text.endswith(" UTC") for text in columns["created_at"] + columns["evaluated_at"])
    assert POOL in columns["pool_address"]


def test_move_as_dict_refuses_reentry(provider, monkeypatch):
    # Decimal is looked up at each conversion: a replaced one is the way back in while
    # the columns are being moved.
    result = provider.uniswap_v3_token_pair_pools("WETH", "USDC")
    original, seen = decimal.Decimal, []

    def reenter(text):
        if not seen:
            with pytest.raises(RuntimeError) as caught:
                result.move_as_dict()
            seen.append(str(caught.value))
        return original(text)

    monkeypatch.setattr(decimal, "Decimal", reenter)
    columns = result.move_as_dict()
    monkeypatch.undo()
    assert seen == ["Already borrowed"]
    assert len(columns["fee_tier"]) == len(columns["pool_address"]) > 0
    assert all(type(fee) is decimal.Decimal for fee in columns["fee_tier"])
    assert all(column == [] for column in result.move_as_dict().values())


@pytest.mark.parametrize("call, error, message", [
    (lambda p: p.compound_v2_market_list(1), TypeError, ""),
    (lambda p: p.compound_v2_globals(begin_block=-1), OverflowError, ""),
    (lambda p: p.compound_v2_globals(begin_block=10, begin=datetime.datetime(2024, 1, 1)), TypeError,
     "argument 'begin': expected a datetime with non-None tzinfo"),
    (lambda p: p.compound_v2_market_snapshot(POOL, 1), TypeError, "argument 'exclusive_upper_bound': "),
    (lambda p: p.compound_v2_market_calls("0x12", BNT.block_number(1)), TypeError, "argument 'markets': "),
    (lambda p: p.compound_v2_market_calls([POOL], 100), TypeError, "argument 'begin': "),
    (lambda p: p.compound_v2_market_calls([POOL], BNT.block_number(1), limit=-1), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda p: p.compound_v2_market_borrow_index(POOL, "Borrow", at=datetime.datetime(9999, 1, 1, tzinfo=UTC)),
     ValueError, "invalid or out-of-range date"),
])
def test_compound_argument_errors(provider, call, error, message):
    with pytest.raises(error) as excinfo:
        call(provider)
    assert type(excinfo.value) is error
    assert str(excinfo.value).startswith(message)


@pytest.mark.parametrize("call, message", [
    (lambda p: p.compound_v2_market_borrow_index("abc", "Borrow"),
     "Error in compound_v2_market_borrow_index: input string has an invalid prefix"),
    (lambda p: p.compound_v2_market_calls([POOL, "0x12"], BNT.block_number(1)),
     "Error in compound_v2_market_calls: input string has an invalid number of bytes"),
    (lambda p: p.compound_v2_market_snapshot("0x" + "z" * 40, True),
     "Error in compound_v2_market_snapshot: Invalid byte z at position 0"),
    (lambda p: p.uniswap_v3_pool_info("abc"), "Error in uniswap_v3_pool_info: input string has an invalid prefix"),
])
def test_address_rule_before_any_query(provider, call, message):
    with pytest.raises(Exception) as excinfo:
        call(provider)
    assert provider_error_text(excinfo) == "TessarulDataProvider error: " + message


@pytest.mark.parametrize("call, prefix", [
    (lambda p: p.compound_v2_market_list(), "Error in compound_v2_market_list: "),
    (lambda p: p.compound_v2_globals(), "Error in compound_v2_globals: "),
    (lambda p: p.compound_v2_market_snapshot(POOL, False, at_block=1), "Error in compound_v2_market_snapshot: "),
    (lambda p: p.uniswap_v3_pool_slot0_data(POOL, BNT.block_number(1)), "Error in uniswap_v3_pool_slot0_data: "),
    (lambda p: p.get_univ3_pool_info("WETH", "USDC", "0x" + "1" * 40, "0x" + "2" * 40), "Error in get_pool_info: "),
])
def test_unrecorded_queries_fail_with_the_method_prefix(provider, call, prefix):
    # Nothing listens at the configured service and the cache holds no answer.
    with pytest.raises(Exception) as excinfo:
        call(provider)
    assert provider_error_text(excinfo).startswith("TessarulDataProvider error: " + prefix)


def test_result_classes_are_reached_only_through_their_objects(provider):
    objects = [provider.token_info("Ethereum", "WETH"), provider.uniswap_v3_pool_info(POOL),
               provider.uniswap_v3_token_pair_pools("WETH", "USDC"),
               provider.blocks_from_interval("Ethereum", BNT.block_number(17000000), BNT.block_number(17000049))]
    for obj in objects:
        cls = type(obj)
        assert cls.__module__ == "kvq_sdk"
        assert not hasattr(kvq_sdk, cls.__name__) and not hasattr(tessarul, cls.__name__)
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
        with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
            cls()
    field = type(objects[3]).describe()[0]
    assert type(field).__name__ == "FieldDesc" and type(field).__module__ == "kvq_sdk"
    # No class, property or method of these carries documentation of its own.
    for cls in map(type, objects[:2] + [field]):
        properties = [v for v in vars(cls).values() if type(v).__name__ == "getset_descriptor"]
        assert len(properties) >= 3 and {v.__doc__ for v in properties} == {None}
        assert cls.__doc__ is None
    assert {type(obj).to_dict.__doc__ for obj in objects[:2]} == {None}
    with pytest.raises(AttributeError):
        field.name = "x"

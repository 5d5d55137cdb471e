"""Parameters and SealedParameters, lent for one call each (through the test hooks)."""
import pytest

import kvq_sdk

POISONED = "Poisonable pointer is poisoned, reference has been accessed after lifetime end"
METRICS_YAML = """
name: Vault
components: ["Whitelist<Token>"]
protocol_metrics:
  - name: Balance
    doc: balance of a token
    symbol: balance
    parameters:
      - name: token
        type: Token
agent_metrics: []
"""


def class_name(error):
    return f"{type(error).__module__}.{type(error).__name__}"


def test_class_objects():
    for cls, doc in ((kvq_sdk.Parameters, "mirror of [`simulator::Parameters`]"),
                     (kvq_sdk.SealedParameters, "mirror of [`simulator::SealedParameters`]")):
        assert (cls.__module__, cls.__doc__, cls.__text_signature__) == ("kvq_sdk", doc, None)
        with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
            cls()
    assert kvq_sdk.Parameters.add_yaml_protocol.__text_signature__ == "($self, config, name, params)"
    assert kvq_sdk.SealedParameters.str_to_metric.__text_signature__ == "($self, str)"


def test_registered_names_resolve_after_sealing(hooks):
    def register(parameters):
        parameters.add_uniswap_v3_protocol("pool", "ETH", "USDC")
        parameters.add_compound_v2_protocol(["ETH"])
        parameters.add_common(["WBTC", "WBTC", "DAI"])
        parameters.add_common(["DAI"])

    def describe(sealed):
        texts = ["pool.liquidity", "compound_v2.total_supply:{token=ETH}", "alice.all.total_fees", "current_time"]
        names = [sealed.str_to_metric(text) for text in texts]
        assert [sealed.str_to_metric(sealed.metric_to_str(name)) for name in names] == names
        return [sealed.metric_to_str(name) for name in names], sealed.all_agents()

    assert hooks.lend_parameters(register, describe, ["alice"]) == (
        ["pool.liquidity", 'compound_v2.total_supply:{token="ETH"}', "alice.all.total_fees", "current_time"],
        ["alice"])
    assert hooks.lend_parameters(lambda p: None, lambda s: s.all_agents()) == []


def test_common_tokens_are_added_once_in_order(hooks):
    def describe(sealed):
        return [sealed.metric_to_str(sealed.str_to_metric(f"alice.all.wallet_holdings:{{token={t}}}")) for t in
                ("WBTC", "DAI")]

    def register(parameters):
        parameters.add_common(["WBTC", "WBTC", "DAI"])
        parameters.add_common(["DAI"])

    assert hooks.lend_parameters(register, describe, ["alice"]) == [
        'alice.all.wallet_holdings:{token="WBTC"}', 'alice.all.wallet_holdings:{token="DAI"}']


@pytest.mark.parametrize(
    "call,error,text",
    [
        (lambda p: p.add_uniswap_v3_protocol("all", "ETH", "USDC"), "kvq_sdk.ParametersError",
         "Error using parameter: Cannot add UniswapV3 protocol with reserved word 'all'"),
        (lambda p: p.add_compound_v2_protocol(["ETH"]) or p.add_compound_v2_protocol(["DAI"]),
         "kvq_sdk.ParametersError", "Error using parameter: "),
        (lambda p: p.add_yaml_protocol("{", "vault", []), "kvq_sdk.YamlError", "Error yaml: "),
        (lambda p: p.add_json_protocol("{}", "vault", []), "kvq_sdk.JsonError", "Error json: missing field"),
        (lambda p: p.add_yaml_protocol(METRICS_YAML, "vault", [object()]), "kvq_sdk.PyConversionError",
         "Error Pythonize: "),
        (lambda p: p.add_common(["ETH", "A/B"]), "kvq_sdk.ParametersError",
         "Error using parameter: "),
        (lambda p: p.add_common("ETH"), "builtins.TypeError", "argument 'tokens': Can't extract `str` to `Vec`"),
        (lambda p: p.add_uniswap_v3_protocol("pool", "ETH"), "builtins.TypeError",
         "Parameters.add_uniswap_v3_protocol() missing 1 required positional argument: 'token1'"),
    ],
)
def test_registration_refusals_change_nothing(hooks, call, error, text):
    def register(parameters):
        with pytest.raises(Exception) as raised:
            call(parameters)
        return raised

    outcome = {}

    def register_and_keep(parameters):
        outcome["raised"] = register(parameters)

    def describe(sealed):
        with pytest.raises(Exception) as unknown:
            sealed.str_to_metric("vault.balance:{token=ETH}")
        with pytest.raises(Exception):
            sealed.str_to_metric("alice.all.wallet_holdings:{token=B}")
        return str(unknown.value)

    unknown = hooks.lend_parameters(register_and_keep, describe, ["alice"])
    assert class_name(outcome["raised"].value) == error
    assert str(outcome["raised"].value).startswith(text)
    assert unknown.startswith("Error MicroLanguage: trying to parse metric: vault.balance:{token=ETH}: ")


def test_yaml_and_json_configurations_register_with_python_values(hooks):
    json_text = '{"name": "Vault", "components": ["Whitelist<Token>"], "protocol_metrics": [' \
                '{"name": "Balance", "doc": "d", "symbol": "balance", ' \
                '"parameters": [{"name": "token", "type": "Token"}]}], "agent_metrics": []}'

    def register(parameters):
        parameters.add_yaml_protocol(METRICS_YAML, "vault", [("ETH", "DAI")])
        parameters.add_json_protocol(json_text, "safe", [["USDC"]])

    def describe(sealed):
        return [sealed.metric_to_str(sealed.str_to_metric(t)) for t in
                ("vault.balance:{token=DAI}", "safe.balance:{token=USDC}")]

    assert hooks.lend_parameters(register, describe) == ['vault.balance:{token="DAI"}', 'safe.balance:{token="USDC"}']


def test_str_to_metric_error_carries_the_text(hooks):
    def describe(sealed):
        with pytest.raises(Exception) as raised:
            sealed.str_to_metric("nowhere.liquidity")
        return class_name(raised.value), str(raised.value)

    assert hooks.lend_parameters(lambda p: None, describe) == (
        "kvq_sdk.MicroLanguageError",
        "Error MicroLanguage: trying to parse metric: nowhere.liquidity: Unknown protocol nowhere")


def test_parameters_kept_past_their_call_are_poisoned(hooks):
    kept = {}

    def register(parameters):
        kept["open"] = parameters

    def describe(sealed):
        kept["sealed"] = sealed
        return sealed.str_to_metric("current_time")

    name = hooks.lend_parameters(register, describe)
    for call in (lambda: kept["open"].add_common(["ETH"]), lambda: kept["sealed"].all_agents(),
                 lambda: kept["sealed"].metric_to_str(name), lambda: type(name)(kept["sealed"], "current_time")):
        with pytest.raises(BaseException) as raised:
            call()
        assert not isinstance(raised.value, Exception) and str(raised.value) == POISONED
    assert str(name) == "BaseField { field: DynField(CurrentTime) }"

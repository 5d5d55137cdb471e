// The pool's judgement of a document's actions: each read by the pool's own reader and,
// when user-level, converted by the pool's own conversion against the state the pool
// starts from, so that the build refuses exactly what the pool refuses whatever its
// state (the argument the conversion names), and warns of what its starting state
// refuses of an action due at the period's first block. Ranges the pool can only
// refuse, and what it takes otherwise than written, come from action_checks.hpp; what
// the pool's own checks refuse of the converted action whatever its state (a bound
// beyond the usable ticks, a tick off the spacing, a swap limit no price a pool can hold
// takes)
// from state_free_refusals.hpp.
#include <fmt/format.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kvq/serial/float_text.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/uniswap_v3/actions/detail/action_forms.hpp"
#include "kvq/uniswap_v3/actions/into_raw.hpp"
#include "kvq/uniswap_v3/collector/metrics_collector.hpp"
#include "kvq/uniswap_v3/factory/action_checks.hpp"
#include "kvq/uniswap_v3/factory/amounts_below_one_unit.hpp"
#include "kvq/uniswap_v3/factory/argument_checks.hpp"
#include "kvq/uniswap_v3/factory/distant_range.hpp"
#include "kvq/uniswap_v3/factory/pool_factory.hpp"
#include "kvq/uniswap_v3/factory/state_free_refusals.hpp"
#include "kvq/uniswap_v3/math/error.hpp"
#include "kvq/uniswap_v3/pool/current_pool.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"

namespace kvq::uniswap_v3 {
namespace {

using sim::ActionFinding;

// What a value of the alternative `Alt` is, as an expectation names it.
template <class Alt, class T>
constexpr std::string_view kind_of() {
  if constexpr (std::is_same_v<Alt, PriceRange> || std::is_same_v<Alt, PriceLimit>)
    return "a price";
  else if constexpr (std::is_same_v<T, sim::AmountRatio>)
    return "a share from 0 to 1";
  else
    return "an amount";
}

// A decimal argument of a user-level action: its key, what it is, and its value.
struct Argument {
  std::string_view key;
  std::string_view kind;
  const decimal::Decimal* value;
};

template <class Form>
void add_arguments(const Form& form, std::vector<Argument>& out) {
  std::visit(
      [&](const auto& alt) {
        using Alt = std::decay_t<decltype(alt)>;
        detail::for_each_field(alt, [&](std::string_view key, const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, sim::Amount> || std::is_same_v<T, sim::AmountRatio>)
            out.push_back(Argument{key, kind_of<Alt, T>(), &value.value});
        });
      },
      form);
}

std::vector<Argument> arguments_of(const PyUniswapV3Action& action) {
  std::vector<Argument> out;
  std::visit(
      [&](const auto& op) {
        if constexpr (std::is_same_v<std::decay_t<decltype(op)>, Swap>) {
          if (op.limit) add_arguments(*op.limit, out);
        } else {
          add_arguments(op.tick, out);
        }
        add_arguments(op.amount, out);
      },
      action.op);
  return out;
}

// The value written under `key` in the action's "args", if any.
const serial::Value* written_argument(const serial::Value& payload, std::string_view key) {
  const serial::Value* args = payload.is_map() ? payload.find("args") : nullptr;
  return args != nullptr && args->is_map() ? args->find(key) : nullptr;
}

// A value the pool refuses whatever its state, described by what it is; the pool's
// own text is the cause. A number that reads as no decimal was too large to read.
ActionFinding refused_argument(const PyUniswapV3Action& action, const serial::Value& payload,
                               const ConversionError& error) {
  std::string message = "expected a value the pool takes";
  for (const Argument& argument : arguments_of(action)) {
    if (argument.key != error.argument) continue;
    const decimal::Decimal& value = *argument.value;
    const serial::Value* written = written_argument(payload, argument.key);
    if (value.is_nan() && written != nullptr && written->is_number())
      message = fmt::format("expected {}, a number: {} is too large, beyond the decimal range of ±{}", argument.kind,
                            serial::float_json(written->to_double()),
                            decimal::Decimal::from_parts(decimal::Decimal::kMaxMantissa, 0, false));
    else if (value.is_nan())
      message = fmt::format("expected {}, a number", argument.kind);
    else if (value.is_negative())
      message = fmt::format("expected {} from 0 up: {} is negative", argument.kind, value);
    else
      message = fmt::format("expected {} the pool takes: {} is refused", argument.kind, value);
  }
  return ActionFinding{fmt::format("args.{}", error.argument), std::move(message), error.message};
}

// The range and label of a mint, and who holds the position.
struct LabelledMint {
  core::EthAddr owner;
  core::ArcStr label;
  TickRange range;
};

std::optional<LabelledMint> labelled_mint(const RawUniswapV3Action& action, const core::EthAddr& sender) {
  const auto* mint = std::get_if<RawMint>(&action.op);
  if (mint == nullptr || !mint->token_id) return std::nullopt;
  return LabelledMint{mint->from ? mint->from->addr : sender, *mint->token_id,
                      TickRange{mint->tick.tick_lower.value, mint->tick.tick_upper.value}};
}

std::string range_text(const TickRange& range) {
  return fmt::format("tick_lower {}, tick_upper {}", range.lower.value(), range.upper.value());
}

// The pool's judge, of a pool built from `params`, or of an entry that did not build
// (no params): then only what the actions' arguments ask, without a state.
class PoolActionJudge final : public sim::ActionJudge {
 public:
  explicit PoolActionJudge(const PoolParams* params) : params_(params) {}

  std::vector<std::string_view> action_names() const override {
    std::vector<std::string_view> names(kUserActionNames.begin(), kUserActionNames.end());
    names.insert(names.end(), kRawActionNames.begin(), kRawActionNames.end());
    return names;
  }

  std::vector<std::string_view> action_arguments(std::string_view name) const override {
    return uniswap_v3::action_arguments(name);
  }

  std::string_view kind() const override { return "a pool"; }

  std::optional<double> starting_price(const core::TokenSymbol& base, const core::TokenSymbol& quote) const override {
    if (params_ == nullptr) return std::nullopt;
    const double price = adjusted_price(params_->initial_state.slot0.sqrt_price_x96, params_->token_decimals.first,
                                        params_->token_decimals.second);
    if (!(price > 0.0) || !std::isfinite(price)) return std::nullopt;
    if (params_->token.first == base && params_->token.second == quote) return price;
    if (params_->token.first == quote && params_->token.second == base) return 1.0 / price;
    return std::nullopt;
  }

  bool runs_on_a_copy() const override { return true; }

  std::string reason_in_words(std::string_view reason) const override {
    const std::optional<std::string> words = require_words(reason);
    return words ? fmt::format("{}: {}", *words, reason) : std::string(reason);
  }

  sim::ActionJudgement judge(const sim::DocumentAction& action) override {
    sim::ActionJudgement judgement;
    serial::ValueReader reader(action.payload);
    auto read = read_user_or_raw(reader);
    if (!read) {
      judgement.unread = read.error().text();
      judgement.refusal = unread_argument(action.payload);
      return judgement;
    }
    if (params_ == nullptr) {
      judgement.warnings = argument_warnings(*read, action.payload);
      return judgement;
    }
    if (auto refused = refused_range(*read)) {
      judgement.refusal = std::move(refused);
      return judgement;
    }
    const PoolParams& params = *params_;
    std::optional<RawUniswapV3Action> raw;
    const auto* user = std::get_if<PyUniswapV3Action>(&*read);
    if (user != nullptr) {
      // A failure that names no argument is the starting state's doing, which the
      // run's first block judges (or a later state takes).
      auto converted = into_raw(*user, CurrentPool(params, params.initial_state), action.sender);
      if (converted) {
        raw = std::move(*converted);
      } else if (converted.error().message == require::TICK_LOWER_UPPER) {
        judgement.refusal = one_tick_range(*user, params);
        return judgement;
      } else if (!converted.error().argument.empty()) {
        judgement.refusal = refused_argument(*user, action.payload, converted.error());
        return judgement;
      }
    } else {
      raw = std::get<RawUniswapV3Action>(*read);
    }
    if (auto refused = raw ? refused_whatever_state(*raw, *read, params) : std::nullopt) {
      judgement.refusal = std::move(refused);
      return judgement;
    }
    judgement.warnings = argument_warnings(*read, action.payload);
    for (ActionFinding& finding : amounts_below_one_unit(action.payload, params))
      judgement.warnings.push_back(std::move(finding));
    if (user != nullptr)
      if (auto distant = distant_range(*user, params)) judgement.warnings.push_back(*std::move(distant));
    if (raw)
      if (auto relabelled = second_label(*raw, action)) judgement.warnings.push_back(*std::move(relabelled));
    judgement.opened_label = mint_label(*read);
    return judgement;
  }

 private:
  // A mint under a label an earlier mint of the same owner took at another range: the
  // pool refuses it once the earlier one has run.
  std::optional<ActionFinding> second_label(const RawUniswapV3Action& raw, const sim::DocumentAction& action) {
    std::optional<LabelledMint> mint = labelled_mint(raw, action.sender);
    if (!mint) return std::nullopt;
    const auto [first, added] =
        labels_.try_emplace(std::pair(mint->owner, std::string(mint->label.as_str())), mint->range, action.place);
    if (added || first->second.first == mint->range) return std::nullopt;
    return ActionFinding{
        "args.token_id",
        fmt::format("expected a label of one range: {} labels the position minted at {} ({}), and the pool refuses a "
                    "second mint under it at another range ({}) once that one has run",
                    mint->label.as_str(), first->second.second, range_text(first->second.first),
                    range_text(mint->range))};
  }

  const PoolParams* params_;
  // Each owner's labels, with the range and the place of the first mint under each.
  std::map<std::pair<core::EthAddr, std::string>, std::pair<TickRange, std::string>> labels_;
};

}  // namespace

std::unique_ptr<sim::ActionJudge> UniswapV3::action_judge() const {
  return std::make_unique<PoolActionJudge>(&params_);
}

std::unique_ptr<sim::ActionJudge> unbuilt_action_judge() { return std::make_unique<PoolActionJudge>(nullptr); }

}  // namespace kvq::uniswap_v3

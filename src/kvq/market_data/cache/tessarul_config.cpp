/*
 * Creates the process's configuration once and warns a forked child whose environment no longer
 * matches it. Both public getters go through one global cell, so the first caller decides where
 * the configuration comes from. When creation succeeds, `remember_read` also publishes a snapshot
 * of the watched variables and the fork generation. `warn_of_inherited_settings` later compares
 * that snapshot with the current environment; it changes no setting, it only reports.
 */
#include "kvq/market_data/cache/tessarul_config.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "kvq/base/debug_quote.hpp"
#include "kvq/base/fork_generation.hpp"
#include "kvq/base/per_process.hpp"
#include "kvq/base/user_warnings.hpp"
#include "kvq/log/log.hpp"

namespace kvq::market_data {
namespace {

TessarulConfigCell& global_cell() {
  static TessarulConfigCell cell;  // never destroyed before the process ends
  return cell;
}

// A variable's text as it is (absent: unset), to tell whether it changed.
std::optional<std::string> raw_env(const char* name) {
  // Read at the configuration's creation and at a child's first use, not while another
  // thread of ours changes the environment.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  const char* raw = std::getenv(name);
  // Copied at once, since a later change of the environment may invalidate the pointer from
  // `getenv`.
  return raw == nullptr ? std::nullopt : std::optional<std::string>(raw);
}

std::string quoted(const std::optional<std::string>& text, std::string_view none) {
  return text ? debug_quote(*text) : std::string(none);
}

// A variable the configuration was read from, and the setting it gave, as the warning names it.
struct Watched {
  const char* name;
  // Gets the text read as well as the configuration, because the path of the connection file is
  // not kept in `TessarulConfig`. The lambdas capture nothing, which lets them convert to plain
  // function pointers in a constexpr table.
  std::string (*in_use)(const TessarulConfig& config, const std::optional<std::string>& read);
};

// TESSARUL_CONFIG must stay first: `inherited_settings_text` skips it by its index 0.
constexpr std::array<Watched, 7> kWatched{{
    {"TESSARUL_CONFIG",
     [](const TessarulConfig&, const std::optional<std::string>& read) {
       return "the connection file " + quoted(read, "(none)");
     }},
    {"TESSARUL_LOG",
     [](const TessarulConfig& config, const std::optional<std::string>&) {
       return config.settings.log_file ? "the call log file " + debug_quote(*config.settings.log_file)
                                       : std::string("no call log file");
     }},
    {"TESSARUL_LOG_OPTIONS",
     [](const TessarulConfig& config, const std::optional<std::string>&) {
       return std::string(config.settings.log_precall ? "the log option \"precall\"" : "the default log options");
     }},
    {"TESSARUL_CACHE_DIR",
     [](const TessarulConfig& config, const std::optional<std::string>&) {
       return config.settings.cache_dir ? "the cache folder " + debug_quote(*config.settings.cache_dir)
                                        : std::string("no cache folder");
     }},
    {"TESSARUL_CACHE_FORMAT",
     [](const TessarulConfig& config, const std::optional<std::string>&) {
       return "the cache format " + debug_quote(to_string(config.settings.cache_format));
     }},
    {"TESSARUL_CACHE_ACTION",
     [](const TessarulConfig& config, const std::optional<std::string>&) {
       return "the cache action " + debug_quote(to_string(config.settings.cache_action));
     }},
    {"TESSARUL_CORRELATION_ID",
     [](const TessarulConfig& config, const std::optional<std::string>&) {
       return config.settings.correlation_id ? "the correlation id " + debug_quote(*config.settings.correlation_id)
                                             : std::string("the process id as correlation id");
     }},
}};

// What the variables said when the process's configuration was created, and in which
// process: made once, never destroyed, and copied into every forked child with it.
struct ReadVariables {
  // Not owning; the handle stored in the global cell keeps it alive. It also serves as the
  // identity that a caller's configuration is compared with.
  const TessarulConfig* config;
  // Differs from the current generation once the process is a fork of the one that read the
  // settings.
  std::uint64_t generation;
  bool config_from_env;  // TESSARUL_CONFIG was read (not a path given to the provider)
  std::array<std::optional<std::string>, kWatched.size()> values;
};

// Null until a configuration has been created successfully.
constinit std::atomic<const ReadVariables*> read_variables{nullptr};

// Runs inside the cell's one initialisation, right after the settings were read.
std::expected<TessarulConfigHandle, sim::SimulatorError> remember_read(
    std::expected<TessarulConfigHandle, sim::SimulatorError> made, bool config_from_env) {
  // A failed creation publishes nothing, so no warning can follow from it.
  if (!made) return made;
  auto* read = new ReadVariables{made->get(), fork_generation(), config_from_env, {}};
  for (std::size_t i = 0; i < kWatched.size(); ++i) read->values[i] = raw_env(kWatched[i].name);
  // Stored last and with release order, so a thread that loads the pointer with acquire sees all
  // the values filled in.
  read_variables.store(read, std::memory_order_release);
  return made;
}

// Whether this process has compared its variables with the inherited ones.
constinit LifelongPerProcess<std::once_flag> compared_of_process;

// Builds two parallel lists, what the variables say now and what is in use. With "/a" in use and
// TESSARUL_CACHE_DIR now "/b", the first gains the variable's name and "/b", the second the cache
// folder "/a". Nothing is returned when no variable changed.
std::optional<std::string> inherited_settings_text(const ReadVariables& read) {
  std::string now;
  std::string in_use;
  for (std::size_t i = 0; i < kWatched.size(); ++i) {
    if (i == 0 && !read.config_from_env) continue;
    const std::optional<std::string> value = raw_env(kWatched[i].name);
    // Compares raw texts, not parsed settings: unset and empty count as different, and so do two
    // spellings of the same setting.
    if (value == read.values[i]) continue;
    // Chosen before `now` grows and used for both lists, which keeps their entries in step.
    const std::string_view separator = now.empty() ? "" : ", ";
    now += std::string(separator) + kWatched[i].name + " is " + quoted(value, "unset");
    in_use += std::string(separator) + kWatched[i].in_use(*read.config, read.values[i]);
  }
  if (now.empty()) return std::nullopt;
  return now +
         " in this process, but it was forked from one that had already read the market-data settings, and "
         "market data here still uses " +
         in_use + ": set the TESSARUL_* variables before the first use of market data, or start the workers with spawn";
}

}  // namespace

std::expected<TessarulConfigHandle, sim::SimulatorError> load_tessarul_config(const std::string& path) {
  auto descriptor = parse_connection_descriptor_file(path);
  if (!descriptor) return std::unexpected(sim::SimulatorError::tessarul(descriptor.error().to_string()));
  // The settings are read again at each call; it is the cell that makes the process read them
  // once.
  return std::make_shared<const TessarulConfig>(
      TessarulConfig{CacheLoggerSettings::from_env(), std::move(*descriptor)});
}

std::expected<TessarulConfigHandle, sim::SimulatorError> load_tessarul_config_from_env() {
  static constexpr const char* kVariable = "TESSARUL_CONFIG";
  auto path = lookup_env(kVariable);
  if (!path) return std::unexpected(sim::SimulatorError::environment_variable(kVariable, path.error()));
  return load_tessarul_config(*path);
}

std::expected<TessarulConfigHandle, ErrorChain> TessarulConfigCell::get(const Init& init) {
  // An initialiser that returns an error still completes the call, so the error stays for good.
  // One that throws leaves the flag unset, and the next caller runs its own initialiser. An
  // initialiser must not call `get` on the same cell.
  std::call_once(once_, [&] {
    auto made = init();
    if (made) {
      stored_ = std::move(*made);
    } else {
      stored_ = std::unexpected(made.error().to_string());
    }
  });
  // `stored_` is no longer written once `call_once` has returned, so it is read without a lock.
  // Only the message was kept, so each caller gets a new chain built from it.
  if (!stored_) return std::unexpected(ErrorChain(stored_.error()));
  return *stored_;
}

std::expected<TessarulConfigHandle, ErrorChain> tessarul_config() {
  return global_cell().get([] { return remember_read(load_tessarul_config_from_env(), true); });
}

std::expected<TessarulConfigHandle, ErrorChain> tessarul_config_with_path(const std::string& path) {
  // False because the path came from the caller: a changed TESSARUL_CONFIG says nothing about this
  // configuration. The other variables are still compared, as the settings come from the
  // environment here too.
  return global_cell().get([&] { return remember_read(load_tessarul_config(path), false); });
}

void warn_of_inherited_settings(const TessarulConfig& config) {
  const ReadVariables* read = read_variables.load(std::memory_order_acquire);
  // Compares addresses, so even an equal copy of the configuration is ignored. An equal generation
  // means that this process read the settings itself.
  if (read == nullptr || read->config != &config || read->generation == fork_generation()) return;
  // The flag is used up even when nothing differs, so a variable changed after this first
  // comparison is not reported.
  std::call_once(compared_of_process.get(), [read] {
    std::optional<std::string> text = inherited_settings_text(*read);
    if (!text) return;
    KVQ_WARN("rezazevuza::cache_logger::settings", "{}", *text);
    // Moves the text away, so it has to come after the log event.
    post_user_warning(std::move(*text));
  });
}

}  // namespace kvq::market_data

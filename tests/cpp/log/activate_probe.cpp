// A process of its own for the tests of activation from the environment, which can
// happen only once per process. Reports its steps on standard error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kvq/log/activate.hpp"
#include "kvq/log/log.hpp"

namespace {

void report(std::string_view step, const std::expected<void, kvq::log::SetGlobalDefaultError>& result) {
  std::string_view outcome = result ? std::string_view("ok") : result.error().message();
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(step.size()), step.data(), static_cast<int>(outcome.size()),
               outcome.data());
}

void emit_sample_events() {
  KVQ_ERROR("kvq_sdk::probe", "error event");
  KVQ_INFO("kvq_sdk::probe", "info event");
  KVQ_DEBUG("kvq_sdk::probe::inner", "debug event");
  auto span = KVQ_TRACE_SPAN("kvq_sdk::probe", "run", {"agent", "alice"});
  KVQ_DEBUG("kvq::engine", "inside run");
  KVQ_TRACE("kvq_sdk::probe", kvq::log::Fields{{"return", "Ok(())"}});
}

void emit_from_threads() {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        KVQ_ERROR("kvq_sdk::probe", kvq::log::Fields{{"i", std::to_string(i)}}, "thread {}", t);
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  KVQ_ERROR("kvq_sdk::probe", "before activation");
  // "closed PATH": standard output is closed at activation, and PATH opened after it takes
  // its descriptor; "redirected PATH": PATH is moved onto the open standard output after.
  if (mode == "closed") ::close(STDOUT_FILENO);
  report("first", kvq::log::activate_from_env());
  report("second", kvq::log::activate_from_env());
  if (mode == "closed" || mode == "redirected") {
    const int later = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (mode == "redirected" && (::dup2(later, STDOUT_FILENO) < 0 || ::close(later) != 0)) return 1;
    if (mode == "closed" && later != STDOUT_FILENO) return 1;
  }
  if (mode == "threads") {
    emit_from_threads();
  } else {
    emit_sample_events();
  }
  return 0;
}

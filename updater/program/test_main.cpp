// The updater program as the tests run it: it trusts the test key, and the environment
// variable QUORLITEX_UPDATER_KILL_AT=<n> kills it (SIGKILL) at the n-th change point.
#include <csignal>
#include <cstdlib>

#include "foundation/deployment/UpdateJournal.h"
#include "updater/src/UpdaterMain.h"

int main(int argc, char** argv) {
  if (const char* at = std::getenv("QUORLITEX_UPDATER_KILL_AT")) {
    const long target = std::strtol(at, nullptr, 10);
    QuorlitexDeployment::set_fault_point([target, count = 0L](QuorlitexDeployment::Change, const std::string&) mutable {
      if (++count == target) std::raise(SIGKILL);
      return std::error_code();
    });
  }
  return QuorlitexUpdater::updater_main(argc, argv);
}

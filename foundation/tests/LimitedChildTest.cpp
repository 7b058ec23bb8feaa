/*
 * Feeds limited_child::run one small body for each way a child can end and compares the ending and
 * result texts with a table. Every row runs with the same 1 GiB of extra address space and 1 s of
 * CPU time, while the wall-clock limit is set per row.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "foundation/tests/LimitedChild.h"

// The hostile-input tests rely on telling these endings apart.
TEST(LimitedChild, ReportsHowTheChildEnded) {
  const struct {
    const char* what;
    std::function<std::string()> body;
    std::string ending;
    std::string result;
    unsigned wall_seconds = 60;  // the CPU limit is 1 s in every case
  } cases[] = {
      {"returns", [] { return std::string("fine"); }, "returned", "fine"},
      {"throws", []() -> std::string { throw std::runtime_error("bad"); }, "exception: bad", ""},
      {"allocates beyond the limit",
       [] { return std::to_string(std::vector<char>(std::size_t{2} << 30).size()); },
       "allocation failure", ""},
      {"crashes",
       []() -> std::string {
         std::raise(SIGSEGV);
         return "?";
       },
       "signal 11", ""},
      {"computes too long",
       []() -> std::string {
         // volatile makes each pass a real memory access, so the loop stays and burns CPU time
         // until the 1 s limit.
         volatile unsigned long spins = 0;
         for (;;) spins = spins + 1;
       },
       "signal 24 (CPU time)", ""},
      {"blocks too long",
       []() -> std::string {
         // pause uses no CPU time, so only the alarm ends this body; its row sets one wall second.
         for (;;) ::pause();
       },
       "signal 14 (alarm)", "", 1},
  };
  for (const auto& c : cases) {
    // Without the address-space limit (sanitizer builds) the allocation succeeds.
    if (!limited_child::kAddressSpaceLimited && c.ending == "allocation failure") continue;
    const auto outcome = limited_child::run(c.body, limited_child::kOneGiB, 1, c.wall_seconds);
    EXPECT_EQ(outcome.ending, c.ending) << c.what;
    EXPECT_EQ(outcome.result, c.result) << c.what;
  }
}

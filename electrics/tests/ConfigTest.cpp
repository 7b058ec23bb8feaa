// Configurations: uids of new, copied and moved configurations, context lookup and types.

#include <gtest/gtest.h>

#include <vector>

#include "electrics/src/Configurations/Config.h"

using namespace KestElectrics;

namespace {

// Builds a configuration with something in each part the copy and move tests compare: one context
// of each type, a name and options. Outside noting, each call takes one config uid and two context
// uids. Tests index the contexts by position, so Table must stay at 0 and Board 1 at 1.
Config two_context_config() {
  Config config(L"Default");
  config.add_context(Context(L"Table", Context::StandardTable));
  config.add_context(Context(L"Board 1", Context::Ecad));
  ComputationOptions options;
  options.source_net_scope = ComputationOptions::AllSources;
  options.source = 3;
  options.variants = ComputationOptions::Base | ComputationOptions::Creepage;
  // Without this call computation_options() would hold no value, as the test of new configurations
  // shows, and the copy and move checks would compare nothing.
  config.set_computation_options(options);
  return config;
}

}  // namespace

TEST(Config, NewConfigTakesNextUidAndStartsEmpty) {
  // Reading the next uid does not take it, so the first configuration built afterwards gets
  // exactly this value.
  const ConfigUid next = next_config_uid();
  const Config a(L"A");
  const Config b(L"B");
  EXPECT_EQ(a.uid(), next);
  EXPECT_EQ(b.uid(), next + 1);
  EXPECT_EQ(a.name(), L"A");
  EXPECT_TRUE(a.contexts_const().empty());
  EXPECT_FALSE(a.computation_options().has_value());
}

// Uids taken and raises asked while noting leave the counters; replayed, they move them as
// done at that point, in the order noted (a raise between two takes stands between them).
TEST(Config, NotedUidUsesMoveTheCountersOnlyWhenReplayed) {
  UidUses uses;
  const ConfigUid config_before = next_config_uid();
  const ContextUid context_before = next_context_uid();
  {
    // Noting lasts as long as this object, so the inner braces end it before the counters are read
    // again.
    const UidUses::Noting noting(uses);
    const Config config(L"Noted");
    // Under noting a new object gets -1 instead of a real uid, because its take is only written
    // down.
    EXPECT_EQ(config.uid(), -1);
    EXPECT_EQ(Context(L"Noted", Context::Ecad).uid(), -1);
    raise_next_config_uid(config_before + 10);
    EXPECT_EQ(Config(L"Second").uid(), -1);
  }
  EXPECT_EQ(next_config_uid(), config_before);
  EXPECT_EQ(next_context_uid(), context_before);
  // Config take, context take, raise, config take.
  ASSERT_EQ(uses.uses().size(), 4u);
  // This live take moves the counter to before + 1. Replay then goes to before + 2, is raised to
  // before + 10 and takes once more, giving before + 11. Had the raise been replayed last, the
  // result would be before + 10.
  EXPECT_EQ(Config(L"Not noted").uid(), config_before);  // noting has ended
  uses.replay();
  // One take, the raise to before + 10, the second take.
  EXPECT_EQ(next_config_uid(), config_before + 11);
  EXPECT_EQ(next_context_uid(), context_before + 1);
}

TEST(Config, CopyWithNewUidsRenumbersConfigAndEveryContext) {
  const Config source = two_context_config();
  const ContextUid table_uid = source.contexts_const()[0].uid();
  const ContextUid board_uid = source.contexts_const()[1].uid();
  // Read only after the source is built, since building it moves both counters.
  const ConfigUid next_config = next_config_uid();
  const ContextUid next_context = next_context_uid();

  const Config copy = Config::copy_with_new_uids(source);

  // One new config uid and two new context uids, contexts in source order.
  EXPECT_EQ(copy.uid(), next_config);
  EXPECT_EQ(next_config_uid(), next_config + 1);
  ASSERT_EQ(copy.contexts_const().size(), 2u);
  EXPECT_EQ(copy.contexts_const()[0].uid(), next_context);
  EXPECT_EQ(copy.contexts_const()[1].uid(), next_context + 1);
  EXPECT_EQ(next_context_uid(), next_context + 2);
  EXPECT_EQ(copy.contexts_const()[0].name(), L"Table");
  EXPECT_EQ(copy.contexts_const()[1].type(), Context::Ecad);
  EXPECT_EQ(copy.name(), L"Default");
  EXPECT_EQ(copy.computation_options(), source.computation_options());

  // The source keeps its uids.
  EXPECT_EQ(source.contexts_const()[0].uid(), table_uid);
  EXPECT_EQ(source.contexts_const()[1].uid(), board_uid);
  EXPECT_NE(source.uid(), copy.uid());
}

// A uid travels with the moved content and the emptied object is left with -1, so two
// configurations never share a uid through a move. Both move construction and move assignment are
// checked.
TEST(Config, MoveKeepsUidAndLeavesMinusOne) {
  Config source = two_context_config();
  const ConfigUid uid = source.uid();
  Config moved(std::move(source));
  EXPECT_EQ(moved.uid(), uid);
  EXPECT_EQ(source.uid(), -1);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.contexts_const().size(), 2u);
  EXPECT_TRUE(moved.computation_options().has_value());

  // The target already has a uid and a name of its own; the assignment must replace both.
  Config target(L"T");
  target = std::move(moved);
  EXPECT_EQ(target.uid(), uid);
  EXPECT_EQ(moved.uid(), -1);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(target.name(), L"Default");

  // Growing a vector moves configs without changing their uids.
  std::vector<Config> configs;
  std::vector<ConfigUid> uids;
  // No capacity is reserved, so the vector has to reallocate while growing and move or copy the
  // earlier elements. Each uid is noted right after its configuration is made and compared once
  // growth is over.
  for (int i = 0; i < 5; ++i) {
    configs.emplace_back(L"C");
    uids.push_back(configs.back().uid());
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(configs[i].uid(), uids[i]);
}

TEST(Config, FindContextOnlyAmongItsOwn) {
  Config a = two_context_config();
  // Same names and types as in a, so only the uids can tell the contexts of the two configurations
  // apart.
  const Config b = two_context_config();
  const ContextUid own = a.contexts_const()[1].uid();
  ASSERT_NE(a.find_context(own), nullptr);
  EXPECT_EQ(a.find_context(own)->name(), L"Board 1");
  EXPECT_EQ(a.find_context(b.contexts_const()[0].uid()), nullptr);
  // -1 marks noted objects and moved-from configurations, so a lookup by it must find nothing
  // here.
  EXPECT_EQ(a.find_context(-1), nullptr);
  const Config& ca = a;
  // The const and non-const overloads must return the same object, hence the comparison of
  // pointers.
  EXPECT_EQ(ca.find_context(own), a.find_context(own));
}

TEST(Config, HasContextOfType) {
  struct Case {
    std::vector<int> types;
    bool has_table;
    bool has_ecad;
  };
  const Case cases[] = {
      {{}, false, false},
      {{Context::StandardTable}, true, false},
      {{Context::Ecad}, false, true},
      {{Context::StandardTable, Context::Ecad, Context::Ecad}, true, true},
  };
  for (const Case& c : cases) {
    Config config(L"C");
    for (int type : c.types) config.add_context(Context(L"ctx", type));
    EXPECT_EQ(config.has_context_of_type(Context::StandardTable), c.has_table);
    EXPECT_EQ(config.has_context_of_type(Context::Ecad), c.has_ecad);
  }
}

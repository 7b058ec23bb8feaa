// Sessions let go by a reset are freed on helpers: their element lists come back before the
// wait a load makes returns, and every session handed over is gone once wait() returns.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/SessionDisposal.h"
#include "foundation/memory/BlockRecycler.h"

using namespace QuorlitexCore;

namespace {

class Options final : public OptionsAccess {};

// Sets its flag when the session holding it is destroyed.
struct Probe {
  bool* destroyed;
  ~Probe() { *destroyed = true; }
};

// A session with one part large enough that its element lists take recycled blocks, and a
// probe that tells when the session is gone.
std::unique_ptr<Session> probed_session(bool* destroyed) {
  auto session = create_session();
  KestGeometryTest::add_test_part(session->m_model,
                                  KestGeometryTest::make_strip_capped_cylinder(1.0, 2.0, 6000), "cylinder");
  auto probe = std::make_shared<Probe>(Probe{destroyed});
  session->m_path_filter_state.specifications.components.components_of_path =
      [probe](const std::vector<KestElectrics::PathSegment>&) {
        return PathFilterSpecificationComponents::ComponentSet{};
      };
  return session;
}

// The blocks the freed sessions gave back are returned to the heap afterwards: kept, they would
// count against the address-space limit of the tests that run a child under one.
class SessionDisposalTest : public ::testing::Test {
 protected:
  void TearDown() override { KestUtil::release_kept_large_blocks(); }
};

TEST_F(SessionDisposalTest, ElementListsComeBackFirstAndEverySessionGoes) {
  struct Case {
    const char* what;
    int sessions;
  } cases[] = {{"nothing handed over", 0}, {"one session", 1}, {"three sessions", 3}};
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<bool>> destroyed;
    SessionDisposal disposal;
    disposal.dispose(nullptr);  // ignored
    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i < c.sessions; ++i) {
      destroyed.push_back(std::make_unique<bool>(false));
      sessions.push_back(probed_session(destroyed.back().get()));
      ASSERT_GT(sessions.back()->m_model.m_parts.front().mesh.m_halfedges.size(), 30000u);
    }
    // Measured once the sessions are made: making them takes kept blocks.
    const std::size_t kept_before = KestUtil::kept_large_block_bytes();
    for (auto& session : sessions) disposal.dispose(std::move(session));
    disposal.wait_for_storage();
    if (KestUtil::kBlocksKept && c.sessions > 0) {
      EXPECT_GT(KestUtil::kept_large_block_bytes(), kept_before) << c.what;
    }
    disposal.wait();
    for (const auto& gone : destroyed) EXPECT_TRUE(*gone) << c.what;
  }
}

// A session of few elements is freed at once, on the calling thread.
TEST_F(SessionDisposalTest, SmallSessionIsFreedAtOnce) {
  bool destroyed = false;
  auto session = create_session();
  KestGeometryTest::add_test_part(session->m_model, KestGeometryTest::make_strip_capped_cylinder(1.0, 2.0, 64),
                                  "cylinder");
  auto probe = std::make_shared<Probe>(Probe{&destroyed});
  session->m_path_filter_state.specifications.components.components_of_path =
      [probe](const std::vector<KestElectrics::PathSegment>&) {
        return PathFilterSpecificationComponents::ComponentSet{};
      };
  probe.reset();
  SessionDisposal disposal;
  disposal.dispose(std::move(session));
  EXPECT_TRUE(destroyed);
}

// The destructor waits for the sessions still being freed.
TEST_F(SessionDisposalTest, DestructionWaitsForTheSessionsHandedOver) {
  bool destroyed = false;
  {
    SessionDisposal disposal;
    disposal.dispose(probed_session(&destroyed));
  }
  EXPECT_TRUE(destroyed);
}

// The exchange installs the new session and hands the previous one back, alive.
TEST_F(SessionDisposalTest, ExchangeHandsThePreviousSessionBack) {
  ActiveSession active(create_session(), std::make_unique<Options>());
  const Session* first = &active.read();
  const std::uint64_t revision = active.revision();
  auto next = create_session();
  const Session* second = next.get();
  std::unique_ptr<Session> previous = active.exchange_session(std::move(next));
  EXPECT_EQ(previous.get(), first);
  EXPECT_EQ(&active.read(), second);
  EXPECT_NE(active.revision(), revision);
  EXPECT_THROW(active.exchange_session(nullptr), std::invalid_argument);
  EXPECT_EQ(&active.read(), second);
}

}  // namespace

// The net-pair test of the automatic content: an entity counts when some other entity of the
// list has a clearance or creepage requirement with it.
#include <gtest/gtest.h>

#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/RequiredPartner.h"

namespace quorlitex {
namespace {

TEST(RequiredPartner, EntitiesWithARequirementAgainstTheReference) {
  QuorlitexCoreTest::ResultsFixture f;
  // Net 2 is the only partner: net 0 needs a clearance to it, net 1 just creepage values. Net 3
  // has no requirement set here.
  f.context().set_value(KestElectrics::Context::Clearance, 0, 2, 2.0);
  for (int index = KestElectrics::Context::CreepageI; index <= KestElectrics::Context::CreepageIIIb; ++index)
    f.context().set_value(index, 1, 2, 3.0);
  const QuorlitexCore::OptionsAccess options;
  struct Case {
    int reference;
    std::vector<int> entities;
    bool expected;
  };
  // An empty list and a list with only the reference itself give false. In {0, 3, 2} the partner
  // comes last, so the search must go past entries that do not count. Reference 1 with {2} shows
  // that creepage alone is enough.
  const Case cases[] = {
      {0, {}, false},       {0, {0}, false},   {0, {3}, false},    {0, {2}, true},
      {0, {0, 3, 2}, true}, {1, {2}, true},    {1, {3, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    RequiredPartnerQuery query;
    query.reference = &f.entity(c.reference);
    query.session = f.session.get();
    query.options = &options;
    query.selection = f.selection(QuorlitexCore::NetGroupMode::AsDefined);
    // The selection must name the same source as the query's reference, so it is set anew for each
    // case.
    query.selection.source = c.reference;
    std::vector<const KestElectrics::ElectricEntity*> list;
    for (int id : c.entities) list.push_back(&f.entity(id));
    EXPECT_EQ(has_required_partner(list, query), c.expected) << c.entities.size();
  }
}

}  // namespace
}  // namespace quorlitex

// The geometry and meta data blocks inside a whole session file, through the container's
// reader and writer tables.

#include <gtest/gtest.h>

#include <sstream>

#include "QuorlitexCore/src/IO/GeometryBlock.h"
#include "QuorlitexCore/src/IO/MetaRecords.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace QuorlitexCore::IO::test {
namespace {

// Only blocks 0 and 1 have real readers. The others get functions that do nothing, so each table
// entry can be called.
SessionBlockReaders readers() {
  SessionBlockReaders r;
  r[0] = &read_geometry_block;
  r[1] = &read_meta_data_block;
  for (int i = 2; i < kSessionBlockCount; ++i) r[i] = [](Session&, BlockInputArchive&) {};
  return r;
}

// The slots have to match those in readers(), because a block written by one entry is read back by
// the entry with the same index.
SessionBlockWriters writers() {
  SessionBlockWriters w;
  w[0] = &write_geometry_block;
  w[1] = &write_meta_data_block;
  for (int i = 2; i < kSessionBlockCount; ++i) w[i] = [](const Session&, BlockOutputArchive&) {};
  return w;
}

TEST(SessionBlocksFile, GeometryAndMetaDataRoundTripThroughTheFile) {
  Session session(kSessionFormatVersion, kUnstoredProductVersion);
  session.m_model.m_name = "model";
  session.m_model.m_components.emplace_back();
  session.m_model.m_components[0].part_index = 0;
  session.m_model.m_parts.emplace_back().name = "part";
  session.m_eda_mesh_data.nets.emplace_back(L"N", -1, KestECAD::ComponentSurfaceSet{{0, 0}});
  session.m_conductive_element_data.elements.emplace_back(std::set<int>{4, 2}, std::set<int>{});
  // The pair names element 1 although one element is stored; the test expects the pair back just
  // as it was written.
  session.m_conductive_element_data.never_connected = {Meta::ConductiveElementPair(0, 1)};

  std::stringstream file;
  serialize(file, session, KestUtil::never_cancel, writers());
  Session loaded(kSessionFormatVersion, kUnstoredProductVersion);
  // Reading starts again at the first byte of the stream that was just written.
  file.seekg(0);
  deserialize(file, loaded, KestUtil::never_cancel, readers());

  EXPECT_EQ(loaded.m_model.m_name, "model");
  ASSERT_EQ(loaded.m_model.m_parts.size(), 1u);
  EXPECT_EQ(loaded.m_model.m_parts[0].name, "part");
  // The test adds no assembly before writing, yet the loaded model must have one, with component 0
  // as its only child.
  ASSERT_EQ(loaded.m_model.m_assemblies.size(), 1u);
  EXPECT_EQ(loaded.m_model.m_assemblies[0].children(),
            (std::vector<KestGeometry::KestAssembly::Child>{{0, false}}));
  EXPECT_EQ(loaded.m_eda_mesh_data, session.m_eda_mesh_data);
  ASSERT_EQ(loaded.m_conductive_element_data.elements.size(), 1u);
  // The set was filled as 4, 2 and is compared as a set, so the order of insertion plays no part.
  EXPECT_EQ(loaded.m_conductive_element_data.elements[0].faces(), (std::set<int>{2, 4}));
  EXPECT_EQ(loaded.m_conductive_element_data.never_connected,
            session.m_conductive_element_data.never_connected);
}

}  // namespace
}  // namespace QuorlitexCore::IO::test

/*
 * Checks the links and records of a mesh doctor through its public fields: the back pointers of
 * its two engines, what a reset clears and keeps, the order of fold fan entries, and where
 * pointers lead once a part is copied, assigned or moved. No repair runs; each test builds or
 * fills the fields by hand and compares them afterwards. One shared helper holds the ownership
 * rule: both engines must point at the very doctor that contains them, and the zipper must see the
 * same mesh as that doctor.
 */
#include <gtest/gtest.h>

#include "KestGeometry/src/Core/KestPart.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

void expect_owned(const MeshDoctor& doctor) {
  EXPECT_EQ(doctor.m_edge_zipper.m_doctor, &doctor);
  EXPECT_EQ(doctor.m_multi_fold_resolver.m_doctor, &doctor);
  EXPECT_EQ(doctor.m_edge_zipper.m_mesh, doctor.m_mesh);
}

TEST(MeshDoctorRecord, NewDoctorOwnsItsEngines) {
  const MeshDoctor doctor;
  expect_owned(doctor);
  EXPECT_EQ(doctor.m_mesh, nullptr);
  EXPECT_TRUE(doctor.m_multi_fold_resolver.m_sheet_edges_as_folds);
  EXPECT_TRUE(doctor.m_edge_zipper.m_open_edges.empty());
  // A resolver that stands alone has no doctor, so the back pointer can only come from the doctor
  // that holds it.
  const MultiFoldEdgeResolver resolver;
  EXPECT_EQ(resolver.m_doctor, nullptr);
  EXPECT_TRUE(resolver.m_sheet_edges_as_folds);
}

TEST(MeshDoctorRecord, ResetKeepsTheSurfaceVerdicts) {
  MeshDoctor doctor;
  DequeMesh mesh;
  doctor.set_mesh(&mesh);
  doctor.m_suspect_surfaces = {1};
  doctor.m_rejected_surfaces = {2};
  doctor.m_overfold_faces = {3};
  doctor.m_edge_zipper.m_open_edges = {4};
  doctor.m_edge_zipper.m_open_vertices = {5};
  doctor.m_edge_zipper.m_spike_vertices = {6};
  // Unlike the three zipper sets filled above, this entry is expected to outlive the reset.
  doctor.m_edge_zipper.m_near_vertices[7] = {8};
  doctor.m_multi_fold_resolver.m_two_fold_pairs = {{1, 2}};
  doctor.m_multi_fold_resolver.m_unpaired_halfedges = {9};
  doctor.m_multi_fold_resolver.m_three_fold_edges.resize(1);
  // Turned away from its starting value of true, so that a kept setting can be told from a
  // restored default after the reset.
  doctor.m_multi_fold_resolver.set_sheet_edges_as_folds(false);

  doctor.reset();
  EXPECT_EQ(doctor.m_suspect_surfaces, std::set<int>{1});
  EXPECT_EQ(doctor.m_rejected_surfaces, std::set<int>{2});
  EXPECT_TRUE(doctor.m_overfold_faces.empty());
  EXPECT_TRUE(doctor.m_edge_zipper.m_open_edges.empty());
  EXPECT_TRUE(doctor.m_edge_zipper.m_open_vertices.empty());
  EXPECT_TRUE(doctor.m_edge_zipper.m_spike_vertices.empty());
  EXPECT_EQ(doctor.m_edge_zipper.m_near_vertices.size(), 1u);
  EXPECT_TRUE(doctor.m_multi_fold_resolver.m_two_fold_pairs.empty());
  EXPECT_TRUE(doctor.m_multi_fold_resolver.m_unpaired_halfedges.empty());
  EXPECT_TRUE(doctor.m_multi_fold_resolver.m_three_fold_edges.empty());
  EXPECT_FALSE(doctor.m_multi_fold_resolver.m_sheet_edges_as_folds);
  EXPECT_EQ(doctor.m_mesh, &mesh);
  expect_owned(doctor);
  doctor.reset();  // harmless when already clear
  expect_owned(doctor);
}

TEST(MeshDoctorRecord, FanEntriesKeepInsertionOrderOnEqualHeights) {
  DequeHalfedge a(0), b(1), c(2);
  FoldFan fan;
  // Ids 0, 1 and 2 go in with heights 0.5, 0.2 and 0.5. The lowest comes first, and the two equal
  // ones stay as inserted, which gives 1, 0, 2.
  fan.insert({&a, 0.5});
  fan.insert({&b, 0.2});
  fan.insert({&c, 0.5});
  std::vector<int> order;
  for (const FoldFanEntry& e : fan) order.push_back(e.halfedge->id);
  EXPECT_EQ(order, (std::vector<int>{1, 0, 2}));
}

TEST(MeshDoctorRecord, PartCopiesRepairTheirOwnMesh) {
  KestPart part;
  build_deque_mesh(make_cube(), part.mesh);
  part.doctor.set_mesh(&part.mesh);
  // The fan stores raw pointers into the part's halfedges. A copied part must redirect them to its
  // own mesh, since a plain member copy would leave them on the source.
  FoldFan fan;
  fan.insert({&part.mesh.m_halfedges[3], 0.1});
  fan.insert({&part.mesh.m_halfedges[5], 0.2});
  part.doctor.m_multi_fold_resolver.m_three_fold_edges.push_back(fan);

  auto expect_bound = [](const KestPart& p) {
    EXPECT_EQ(p.doctor.m_mesh, &p.mesh);
    expect_owned(p.doctor);
    const FoldFan& f = p.doctor.m_multi_fold_resolver.m_three_fold_edges.at(0);
    EXPECT_EQ(f.begin()->halfedge, &p.mesh.m_halfedges[3]);
    EXPECT_EQ(std::next(f.begin())->halfedge, &p.mesh.m_halfedges[5]);
  };
  KestPart copy(part);
  expect_bound(copy);
  // The source is checked again because making the copy must not redirect its pointers.
  expect_bound(part);
  KestPart assigned;
  assigned = copy;
  expect_bound(assigned);
  KestPart moved(std::move(copy));
  expect_bound(moved);

  KestPart unbound;  // never pointed at a mesh: the copy is not either
  const KestPart unbound_copy(unbound);
  EXPECT_EQ(unbound_copy.doctor.m_mesh, nullptr);
  expect_owned(unbound_copy.doctor);
}

}  // namespace

/*
 * Checks the binary record of path view data by writing it to memory through an archive and
 * reading it back, and by feeding the reader bytes put together by hand. The current format is
 * produced by the real writer, while older formats are spelled out field by field, so the order of
 * the pieces is itself the expected layout. Both ways meet in one reading helper, which also
 * expects the whole input to be used up. Damaged input must end in a SerializerException.
 */
#include "QuorlitexCore/src/IO/PathViewRecords.h"

#include <gtest/gtest.h>

#include <string>

#include "GeometryBlockTestSupport.h"
#include "QuorlitexCore/src/IO/ViewStateBlock.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "foundation/serialization/SerializerException.h"

namespace QuorlitexCore::IO::test {
namespace {

std::string i32(std::int32_t v) { return raw(v); }
// One byte of value 0 or 1, not a digit character; false still gives a string of length one.
std::string flag(bool on) { return std::string(1, on ? 1 : 0); }
// A 32-bit length, then 16 bits per character whatever the size of wchar_t, so L"V" takes 4 + 2 =
// 6 bytes.
std::string wide(const std::wstring& w) {
  std::string out = raw(static_cast<std::uint32_t>(w.size()));
  for (wchar_t ch : w) out += raw(static_cast<std::uint16_t>(ch));
  return out;
}

std::string write_data(const PathViewData& d) {
  VectorOutputStream out;
  BlockOutputArchive a(out, KestUtil::never_cancel, kSessionFormatVersion);
  write_path_view_data(d, a);
  return std::string(out.bytes.begin(), out.bytes.end());
}

// The version must be the one the bytes were laid out for. Leftover bytes mean that the reader
// skipped a field, which the values alone might not show.
PathViewData read_data(const std::string& bytes, int version = kSessionFormatVersion) {
  PathViewData d;
  KestUtil::ArrayInputStream in(bytes.data(), bytes.size());
  BlockInputArchive a(in, KestUtil::never_cancel, version);
  read_path_view_data(d, a);
  EXPECT_EQ(in.remaining(), 0u);
  return d;
}

View3D::PathView sample_view() {
  View3D::PathView v;
  v.camera.position = {1, 2, 3};
  v.camera.up = {0, 0, 1};
  v.visibility.name = L"State";
  v.visibility.components = {{1, false, true}};
  v.features.highlight_selected_path = true;
  v.features.path_window = true;
  v.features.path_window_zoom = 2.5f;
  v.features.view_features.projection = KestElectrics::Orthographic;
  v.features.view_features.highlight = true;
  v.name = L"Custom Path View 1";
  v.include_in_report = true;
  return v;
}

TEST(PathViewRecord, NewPathAndRoundTrip) {
  // Pins the layout itself: a zero count and two flags, 6 bytes. A round trip would miss a change
  // made alike in writer and reader.
  EXPECT_EQ(write_data(PathViewData{}), i32(0) + flag(true) + flag(true));
  PathViewData d;
  d.views = {sample_view(), View3D::PathView{}};
  d.report_local_view = false;
  const std::string bytes = write_data(d);
  EXPECT_EQ(read_data(bytes), d);
}

// A view record of an older format: camera, a state without planes, features with the old
// single plane (axis and offset only below 67), projection and flags, name, flag.
std::string old_view(int version, bool state_has_plane) {
  std::string state = wide(L"S") + i32(-1) + i32(0) + i32(0);
  if (version >= 67) {
    if (state_has_plane) {
      // One plane with its own normal (1, 0, 0); its name is a length and single bytes, unlike the
      // wide strings.
      state += i32(1) + i32(1) + raw(0.5) + raw(1.0) + raw(0.0) + raw(0.0) + i32(-1) + i32(1) +
               "P" + flag(false) + i32(0);
    } else {
      state += i32(0) + i32(0);
    }
  }
  // Axis 3 and offset 10.0 are expected back as PlusZ at 9.0. Format 67 adds a zero normal, yet
  // (0, 0, 1) is expected.
  std::string plane = i32(3) + raw(10.0);
  if (version == 67) plane += raw(0.0) + raw(0.0) + raw(0.0) + i32(-1) + i32(0) + flag(false);
  if (version > 67) plane.clear();
  return std::string(96, '\0') + state + flag(true) + flag(false) + flag(false) + raw(0.0f) +
         plane + i32(1) + flag(true) + flag(false) + flag(false) + wide(L"V") + flag(true);
}

TEST(PathViewRecord, OldSinglePlaneByFormat) {
  struct Case {
    int version;
    bool state_has_plane;
    const char* plane_name;  // the plane the loaded view holds
  };
  const Case cases[] = {{66, false, "Cutting Plane 0"},
                        {67, false, "Cutting Plane 0"},
                        {67, true, "P"},
                        {68, false, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const PathViewData d =
        read_data(i32(1) + old_view(c.version, c.state_has_plane) + flag(true) + flag(true), c.version);
    ASSERT_EQ(d.views.size(), 1u);
    const View3D::PathView& v = d.views[0];
    EXPECT_EQ(v.features.view_features.projection, KestElectrics::Orthographic);
    EXPECT_TRUE(v.features.view_features.macro_mode);
    EXPECT_EQ(v.name, L"V");
    // Format 68 has no single plane to carry over; leaving here also keeps the null name out of
    // std::string below.
    if (!c.plane_name) {
      EXPECT_TRUE(v.visibility.cutting_planes.planes.empty());
      continue;
    }
    ASSERT_EQ(v.visibility.cutting_planes.planes.size(), 1u);
    const View3D::CuttingPlane& p = v.visibility.cutting_planes.planes[0];
    EXPECT_EQ(p.name, c.plane_name);
    if (std::string(c.plane_name) == "Cutting Plane 0") {
      EXPECT_EQ(p.axis, KestElectrics::PlusZ);
      EXPECT_DOUBLE_EQ(p.position, 9.0);
      EXPECT_EQ(p.normal, (KestMath::Vec3Prototype<double>{0, 0, 1}));
    }
  }
}

TEST(PathViewRecord, DamagedCountAndTruncationFail) {
  PathViewData d;
  d.views = {sample_view()};
  const std::string bytes = write_data(d);
  // The cuts fall inside the four-byte count, twice further into the data, and just before the
  // last byte.
  for (std::size_t cut : {std::size_t{2}, std::size_t{50}, std::size_t{120}, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    PathViewData back;
    KestUtil::ArrayInputStream in(bytes.data(), cut);
    BlockInputArchive a(in, KestUtil::never_cancel, kSessionFormatVersion);
    EXPECT_THROW(read_path_view_data(back, a), KestUtil::SerializerException);
  }
  PathViewData back;
  // Only the count changes, from 1 to the largest int32, with a single record behind it. No view
  // may remain after the failure.
  const std::string huge = i32(0x7FFFFFFF) + bytes.substr(4);
  KestUtil::ArrayInputStream in(huge.data(), huge.size());
  BlockInputArchive a(in, KestUtil::never_cancel, kSessionFormatVersion);
  EXPECT_THROW(read_path_view_data(back, a), KestUtil::SerializerException);
  EXPECT_TRUE(back.views.empty());
}

}  // namespace
}  // namespace QuorlitexCore::IO::test

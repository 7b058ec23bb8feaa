// Labels of board layer faces: the face normal in the component's frame picks the top or
// bottom text of the layer; the board's last layer is reported for bottom faces.

#include <gtest/gtest.h>

#include <stdexcept>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Board/BoardFaceLabel.h"

using namespace QuorlitexCore;

namespace {

// Rotation by 90 degrees about x: y -> z, z -> -y.
KestMath::Transformation quarter_turn_about_x() {
  return KestMath::Transformation(1, 0, 0, 0,  //
                                  0, 0, -1, 0,  //
                                  0, 1, 0, 0,   //
                                  0, 0, 0, 1);
}

// Half turn about x: z -> -z.
KestMath::Transformation half_turn_about_x() {
  return KestMath::Transformation(1, 0, 0, 0,  //
                                  0, -1, 0, 0,  //
                                  0, 0, -1, 0,  //
                                  0, 0, 0, 1);
}

// Board "Board A" (assembly 0) with components 0, 1, 2: layers on 0 ("Top") and 2 ("Inner");
// component 1 forms no layer. Board "Board B" (assembly 1) with component 3 and its layer.
struct BoardFixture {
  KestGeometry::KestMesh mesh{80};
  KestECAD::EdaMeshData data;

  BoardFixture() {
    mesh.m_assemblies.resize(2);
    mesh.m_assemblies[0].m_name = "Board A";
    mesh.m_assemblies[1].m_name = "Board \xC3\x9C";  // UTF-8 of U+00DC
    mesh.m_components.resize(4);
    for (int c = 0; c < 4; ++c) mesh.m_components[c].parent_assembly = c < 3 ? 0 : 1;
    data.layers.emplace_back(0, std::wstring(L"Top"), std::wstring(L"Top Bottom"));
    data.layers.emplace_back(3, std::wstring(L"B Top"), std::wstring(L"B Bottom"));
    data.layers.emplace_back(2, std::wstring(L"Inner"), std::wstring(L"Inner Bottom"));
  }
  BoardFaceTitle label(int component, double nx, double ny, double nz) const {
    KestGeometry::kest_Face face;
    face.component = component;
    face.normal = {nx, ny, nz};
    return board_face_label(data, face, mesh);
  }
};

}  // namespace

TEST(BoardFaceLabel, NormalPicksTheText) {
  struct Case {
    const char* what;
    int component;
    double z;
    std::optional<std::wstring> label;
    bool last;
  };
  const Case cases[] = {
      {"top face", 0, 0.95, L"Top on Board A", false},
      {"bottom face", 0, -0.95, L"Top Bottom on Board A", false},
      {"side face", 0, 0.5, std::nullopt, false},
      {"just at the limit", 0, 0.9, std::nullopt, false},
      {"bottom of the board's last layer", 2, -1.0, L"Inner Bottom on Board A", true},
      {"top of the board's last layer", 2, 1.0, L"Inner on Board A", false},
      {"component without a layer", 1, 1.0, std::nullopt, false},
      {"other board, name from UTF-8", 3, -1.0, L"B Bottom on Board \u00DC", true},
  };
  BoardFixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BoardFaceTitle title = f.label(c.component, 0, 0, c.z);
    ASSERT_EQ(title.has_value(), c.label.has_value());
    if (!title) continue;
    EXPECT_EQ(title->label, *c.label);
    EXPECT_EQ(title->is_last_layer, c.last);
  }
}

TEST(BoardFaceLabel, NormalIsTakenIntoTheComponentFrame) {
  struct Case {
    const char* what;
    bool turn_assembly;
    bool turn_component;
    KestMath::Vec3Prototype<double> normal;
    std::optional<std::wstring> label;
  };
  const Case cases[] = {
      // The assembly turns y into z, so a world normal along -y is +z of the board.
      {"turned assembly", true, false, {0, -0.95, 0}, L"Top on Board A"},
      {"turned assembly, world z is a side", true, false, {0, 0, 1}, std::nullopt},
      {"component upside down", false, true, {0, 0, -1}, L"Top on Board A"},
      {"both", true, true, {0, 1, 0}, L"Top on Board A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardFixture f;
    if (c.turn_assembly) f.mesh.m_assemblies[0].m_transformation = quarter_turn_about_x();
    if (c.turn_component) f.mesh.m_components[0].transformation = half_turn_about_x();
    const BoardFaceTitle title = f.label(0, c.normal.x, c.normal.y, c.normal.z);
    ASSERT_EQ(title.has_value(), c.label.has_value());
    if (title) EXPECT_EQ(title->label, *c.label);
  }
}

TEST(BoardFaceLabel, IndicesThatNameNothingAreRefused) {
  BoardFixture f;
  EXPECT_THROW(f.label(4, 0, 0, 1), std::out_of_range);
  EXPECT_THROW(f.label(-1, 0, 0, 1), std::out_of_range);
  f.mesh.m_components[1].parent_assembly = 9;
  try {
    f.label(1, 0, 0, 1);
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
}

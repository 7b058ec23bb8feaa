// The texts of a computed path in the report's path tables: component labels, the involved
// components and the comments.
#include <gtest/gtest.h>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/tests/BoardPathFixture.h"
#include "QuorlitexCore/tests/TwoBoxesPlateSession.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PathTexts.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"

namespace quorlitex {
namespace {

// Part 0 "Housing" (Material PA66, Colour grey, an empty Finish); part 1 "Plain" without
// attributes. Component 0 places part 0 without a name of its own, component 1 part 0 as
// "Front", component 2 part 1 as "Spacer".
KestGeometry::KestMesh labelled_model() {
  KestGeometry::KestMesh model(80);
  model.m_parts.resize(2);
  model.m_parts[0].name = "Housing";
  model.m_parts[0].attributes = {{L"MATERIAL", L"PA66"}, {L"Finish", L""}, {L"Colour", L"grey"}};
  model.m_parts[1].name = "Plain";
  model.m_components.resize(3);
  model.m_components[0].part_index = 0;
  model.m_components[1].part_index = 0;
  model.m_components[1].name = "Front";
  model.m_components[2].part_index = 1;
  model.m_components[2].name = "Spacer";
  return model;
}

TEST(DocuPathTexts, ComponentLabels) {
  const KestGeometry::KestMesh model = labelled_model();
  struct Case {
    const char* what;
    bool include_part_name;
    std::vector<std::wstring> attributes;
    const char* labels[3];
  } cases[] = {
      {"names only", true, {}, {"Housing", "Front", "Spacer"}},
      {"no name: only the attributes, any case of key", false, {L"Material", L"Colour"},
       {"PA66/grey", "PA66/grey", "Spacer"}},
      {"name and material", true, {L"material"}, {"Housing/PA66", "Front/PA66", "Spacer"}},
      {"an empty value adds nothing", false, {L"Finish", L"Colour"}, {"grey", "grey", "Spacer"}},
      {"unknown attribute: the name", false, {L"Weight"}, {"Housing", "Front", "Spacer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InvolvedComponentLabels labels;
    labels.include_part_name = c.include_part_name;
    labels.attribute_names = c.attributes;
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(labels.label(model, model.m_components[i]), QString::fromLatin1(c.labels[i])) << i;
  }
  // Without a selection the label is the name.
  const InvolvedComponentLabels plain = make_involved_component_labels(nullptr);
  EXPECT_TRUE(plain.include_part_name);
  EXPECT_TRUE(plain.attribute_names.empty());
}

TEST(DocuPathTexts, InvolvedComponentsOfAPathWithoutSegmentsIsEmpty) {
  const auto session = QuorlitexCoreTest::make_two_boxes_plate_session(true);
  QuorlitexCore::PathResult path;
  const auto& nets = session->current_domain().electric_nets_const().nets();
  EXPECT_TRUE(involved_components_text(*session, nets, {}, {&path, 0}).isEmpty());
  EXPECT_TRUE(involved_components_text(*session, nets, {}, {}).isEmpty());
}

// A run over layer A's top (CTI 175) and a second run from the component's top edge to a
// virtual net of net 3: layer A with its lowest CTI, the component without one (it is met
// only at the run's start), then the net.
TEST(DocuPathTexts, InvolvedComponentsWithCtiAndNet) {
  QuorlitexCoreTest::BoardPathFixture f;
  auto& nets = f.domain->electric_nets();
  nets.nets()[3].set_name(L"Shield");
  nets.nets()[3].virtual_net_list().emplace_back();
  const auto ranges = f.virtual_nets();
  KestElectrics::PathSegment to_net{{13, 0, 2}, {13, -4, 2}, f.edge(f.box_top, {13, 0, 2}),
                                    KestElectrics::virtual_net_primitive(f.mesh(), ranges, 3)};
  QuorlitexCore::PathResult path;
  path.path = f.path({f.on_face(f.a_top, {0, 5, 1}, {10, 5, 1}), to_net});
  const auto& model = f.session->m_model;
  const int layer = model.m_faces[static_cast<std::size_t>(f.a_top)].component;
  const int box = model.m_faces[static_cast<std::size_t>(f.box_top)].component;
  ASSERT_LT(layer, box);
  const InvolvedComponentLabels labels = make_involved_component_labels(nullptr);
  const QString expected = QStringLiteral("Involved Components: ") +
                           labels.label(model, model.m_components[static_cast<std::size_t>(layer)]) +
                           QStringLiteral(" (175), ") +
                           labels.label(model, model.m_components[static_cast<std::size_t>(box)]) +
                           QStringLiteral(", Shield");
  EXPECT_EQ(involved_components_text(*f.session, nets.nets(), labels, {&path, 0}), expected);
}

TEST(DocuPathTexts, Comments) {
  QuorlitexCore::PathComment by_author;
  by_author.author = L"Ann";
  by_author.created = {2024, 3, 5, 14, 7, 9};
  by_author.text = L"<p>first &amp; <b>bold</b></p>";
  by_author.id = 4;
  QuorlitexCore::PathComment anonymous;
  anonymous.text = L"<html><body><p>ok</p></body></html>";
  anonymous.id = 7;
  const std::vector<QuorlitexCore::PathComment> comments{by_author, anonymous};
  struct Case {
    const char* what;
    std::vector<std::uint32_t> ids;
    const char* text;
  } cases[] = {
      {"none", {}, ""},
      {"one paragraph", {7}, "ok"},
      {"author and date, then the second, no trailing break", {4, 7}, "Ann (2024-03-05 14:07:09):\nfirst & bold\nok"},
      {"the path's order", {7, 4}, "ok\nAnn (2024-03-05 14:07:09):\nfirst & bold"},
      {"an id without a stored comment is skipped", {9, 7}, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(path_comments_text(c.ids, comments), QString::fromLatin1(c.text));
  }
}

}  // namespace
}  // namespace quorlitex

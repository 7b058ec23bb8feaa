#pragma once
// The analysis test session: an insulating plate 40 x 20 x 2 mm (CTI 600) with two conductive
// 5 mm cubes standing on it 4.0 mm apart (x 13..18 and 22..27), one net per cube (230 V each),
// "Default Configuration" with its "MCAD" context selected, clearance and every material group
// required 5.0 mm between the cubes, source 0 selected, no results. The ray scene is not
// built.
//
//   std::unique_ptr<Session> session = make_two_boxes_plate_session(true);
//   session->m_ray_scene.build(session->m_model, false);  // over the part meshes, as after an import

#include <memory>

#include "QuorlitexCore/src/Session/Session.h"

namespace QuorlitexCoreTest {

constexpr double kTwoBoxesGap = 4.0;
constexpr double kTwoBoxesRequired = 5.0;

// `parts_initialised`: the parts keep their part meshes marked initialised, as an import
// leaves them (a scene built without force then works over the part meshes, and the display
// picks global surfaces), and each net holds its cube's global surfaces besides its faces;
// otherwise only the combined mesh counts and the nets hold faces only.
std::unique_ptr<QuorlitexCore::Session> make_two_boxes_plate_session(bool parts_initialised);

}  // namespace QuorlitexCoreTest

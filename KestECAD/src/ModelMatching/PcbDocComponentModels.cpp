/*
 * Derives footprint-to-model matchings from the records of a PcbDoc file. Component records and
 * embedded bodies are read into two maps keyed by component ID; read_pcb_doc_component_models
 * joins them and turns the board positions of both into a placement of the model relative to its
 * component. Placements of the same footprint should then agree whatever their place on the board,
 * and where they do not, EdaNameMatchings marks the footprint ambiguous. Errors in the records
 * rise as std::runtime_error and get their common prefix at the end.
 */
#include "KestECAD/src/ModelMatching/PcbDocComponentModels.h"

#include <cmath>
#include <set>
#include <stdexcept>

#include "KestECAD/src/EcadText/EcadTextSupport.h"
#include "KestECAD/src/PcbDoc/PcbDocImport.h"
#include "foundation/math/Matrix.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

namespace {

constexpr double mm_per_mil = 0.0254;

[[noreturn]] void fail_record(const std::string& what, const PcbDocRecord& record) {
  throw std::runtime_error(what + " in line " + std::to_string(record.line));
}

// Gives nothing both for an absent field and for text that is no unsigned number. The callers
// differ: a component without an ID is an error, a body without one is skipped.
std::optional<std::uint32_t> record_id(const PcbDocRecord& record, const wchar_t* key) {
  const std::optional<std::wstring> text = record.text(key);
  return text ? KestUtil::string_to_unsigned(*text) : std::nullopt;
}

std::optional<double> record_angle(const PcbDocRecord& record, const wchar_t* key) {
  const std::optional<std::wstring> text = record.text(key);
  return text ? finite_number(*text, KestUtil::PointScientific) : std::nullopt;
}

// Into [0, 360).
double normalized_angle(double degrees) {
  // fmod keeps the sign of its argument: -450 gives -90, which the next step lifts to 270.
  double angle = std::fmod(degrees, 360.0);
  if (angle < 0.0) angle += 360.0;
  // A tiny negative angle such as -1e-20 rounds to exactly 360 when 360 is added; this brings it
  // back to 0.
  if (angle >= 360.0) angle -= 360.0;
  return angle;
}

}  // namespace

PcbDocComponents read_pcb_doc_components(const PcbDocRecords& records) {
  PcbDocComponents components;
  const std::vector<PcbDocRecord>* list = records.records_of(L"Component");
  if (!list) return components;
  for (const PcbDocRecord& record : *list) {
    const std::optional<std::uint32_t> id = record_id(record, L"ID");
    if (!id) fail_record("missing ID", record);
    const std::optional<std::wstring> layer = record.text(L"LAYER");
    if (layer) {
      // Skipped before PATTERN and the duplicate test, so these records may lack a pattern or
      // share an ID with a real component.
      if (*layer == L"TOPSOLDER" || *layer == L"BOTTOMSOLDER") continue;
      if (*layer != L"TOP" && *layer != L"BOTTOM")
        fail_record("invalid layer " + KestUtil::wide_to_utf8(*layer), record);
    }
    std::optional<std::wstring> pattern = record.text(L"PATTERN");
    if (!pattern) fail_record("missing PATTERN", record);
    KestUtil::replace_char(*pattern, L' ', L'_');
    const std::optional<double> rotation = record_angle(record, L"ROTATION");
    const std::optional<double> x = record.mils(L"X");
    const std::optional<double> y = record.mils(L"Y");
    // The ID joins components to bodies, so a second component under it would make the body's
    // owner unclear.
    if (components.count(*id) != 0)
      fail_record("duplicate component id " + std::to_string(*id), record);
    PcbDocComponent component;
    component.pattern = std::move(*pattern);
    // Side, position and rotation are set together or not at all. A component that lacks one of
    // the numbers still yields its footprint name, and a missing layer is an error just for a
    // placed one.
    if (rotation && x && y) {
      if (!layer) fail_record("missing layer", record);
      component.top = *layer == L"TOP";
      component.position = std::make_pair(*x, *y);
      component.rotation = rotation;
    }
    components.emplace(*id, std::move(component));
  }
  return components;
}

PcbDocComponentBodies read_pcb_doc_component_bodies(const PcbDocRecords& records) {
  PcbDocComponentBodies bodies;
  const std::vector<PcbDocRecord>* list = records.records_of(L"ComponentBody");
  if (!list) return bodies;
  // Collected and erased after the loop. Erasing at the first conflict would let a third body
  // under the same ID be inserted as if it were the sole one.
  std::set<std::uint32_t> conflicting;
  for (const PcbDocRecord& record : *list) {
    if (record.text(L"MODEL.EMBED") != L"TRUE") continue;
    const std::optional<std::uint32_t> id = record_id(record, L"COMPONENT");
    if (!id) continue;
    std::optional<std::wstring> name = record.text(L"MODEL.NAME");
    if (!name) fail_record("missing MODEL.NAME", record);
    // An empty name skips the body, while an absent one is an error.
    if (name->empty()) continue;

    PcbDocComponentBody body;
    body.model_name = std::move(*name);
    const auto x = record.mils(L"MODEL.2D.X"), y = record.mils(L"MODEL.2D.Y"),
               dz = record.mils(L"MODEL.3D.DZ");
    if (x && y && dz) body.position = KestMath::Vec3d(*x, *y, *dz);
    const auto rx = record_angle(record, L"MODEL.3D.ROTX"), ry = record_angle(record, L"MODEL.3D.ROTY"),
               rz = record_angle(record, L"MODEL.3D.ROTZ");
    if (rx && ry && rz) body.rotation = KestMath::Vec3d(*rx, *ry, *rz);

    // body is passed as an lvalue and copied, so it can still be compared when the ID is taken.
    // Repeated identical bodies are no conflict.
    const auto [stored, inserted] = bodies.try_emplace(*id, body);
    if (!inserted && !(stored->second == body)) conflicting.insert(*id);
  }
  for (const std::uint32_t id : conflicting) bodies.erase(id);
  return bodies;
}

EdaNameMatchings read_pcb_doc_component_models(std::unique_ptr<PcbDocImport> import) {
  try {
    if (!import) throw std::runtime_error("file does not exist");
    std::unique_ptr<PcbDocRecords> records =
        read_pcb_doc_records(*import, {L"Component", L"ComponentBody"});
    import.reset();
    const PcbDocComponents components = read_pcb_doc_components(*records);
    const PcbDocComponentBodies bodies = read_pcb_doc_component_bodies(*records);
    records.reset();

    EdaNameMatchings matchings;
    // Runs in ascending ID order, so the lowest ID with a body supplies the stored entry of its
    // footprint.
    for (const auto& [id, component] : components) {
      const auto body = bodies.find(id);
      if (body == bodies.end()) continue;
      const PcbDocComponentBody& model = body->second;
      // Without a full placement on both sides just the model name is offered. If another
      // component of the same footprint has a placement, the two entries differ and the footprint
      // becomes ambiguous.
      if (!(model.position && model.rotation && component.position && component.rotation &&
            component.top)) {
        matchings.add(component.pattern, model.model_name);
        continue;
      }
      const double r = *component.rotation;
      const bool top = *component.top;
      // The component's own rotation is taken out of the z angle. On top, a model at 90 on a
      // component at 90 gives 0; on the bottom the angle counts the other way, so 270 and 90 add
      // up to 360, which is normalized to 0.
      const KestMath::Vec3d rotation(normalized_angle(model.rotation->x),
                                     normalized_angle(model.rotation->y),
                                     normalized_angle(top ? model.rotation->z - r : model.rotation->z + r));
      // A model 100 mil to the right of its component is shifted by 2.54 mm in x. The height is
      // used as it stands, with nothing subtracted.
      const KestMath::Vec3d shift((model.position->x - component.position->first) * mm_per_mil,
                                  (model.position->y - component.position->second) * mm_per_mil,
                                  model.position->z * mm_per_mil);
      // Turns the shift back into the component's frame: with r = 90, a board shift of (0, 2.54)
      // becomes (2.54, 0).
      KestMath::Vec3d offset = KestMath::rotation_matrix_degrees(KestMath::Vec3d(0, 0, 1), -r) * shift;
      // The mirroring of the bottom side must follow the rotation; done first, it would reverse
      // the sense of the turn.
      if (!top) offset.y = -offset.y;
      matchings.add(component.pattern, model.model_name, offset, rotation);
    }
    return matchings;
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("Failed to parse Altium PcbDoc file: ") + e.what());
  }
}

}  // namespace KestECAD

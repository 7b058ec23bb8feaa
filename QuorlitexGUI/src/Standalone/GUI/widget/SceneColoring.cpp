// Colour buffers, pick buffers and highlight records of the scene objects.

#include <QString>
#include <algorithm>
#include <tuple>

#include <omp.h>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Highlight.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneMeshWalks.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "foundation/math/Color.h"
#include "foundation/math/IndexRange.h"

namespace quorlitex {

using namespace KestGeometry;
using KestMath::Vec3d;

namespace {

// Colouring of a large part: at most this many chunks, each of at least this many faces.
constexpr int kColorChunksMax = 8;
// A part below 16384 faces therefore stays in one chunk, as the division rounds down.
constexpr std::size_t kFacesPerColorChunk = 8192;
// An object of at least this many colour records has them written straight into its mapped
// buffer; a smaller one is uploaded from a list (a mapping per object costs more there).
constexpr std::size_t kMappedColorRecords = 1 << 16;

Rgb option_color(const char* key) {
  // Without a GUI base there are no options to read, so every key gives the same grey.
  if (!Base::exists()) return {0.4f, 0.4f, 0.4f};
  const KestUtil::Color c = Base::instance()->options().getColor(QString::fromLatin1(key));
  return {c.r, c.g, c.b};
}

Rgb index_color(int index) {
  const KestUtil::Color c = KestUtil::Color::from_index(index, 0.3f, 0.8f);
  return {c.r, c.g, c.b};
}

Rgb map_vector(const Vec3d& v) {
  // Moves a coordinate from -1..1 to 0..1: the normal (0, 0, -1) becomes (0.5, 0.5, 0). Origins,
  // which mode 10 passes in, are not unit vectors and can leave that range.
  return {static_cast<float>((v.x + 1) / 2), static_cast<float>((v.y + 1) / 2),
          static_cast<float>((v.z + 1) / 2)};
}

Rgb surface_type_color(int type) {
  switch (type) {
    case Plane:
      return {0.6f, 0, 0};
    case Cylinder:
      return {0, 0.6f, 0};
    case 3:
      return {0, 0, 0.6f};
    case 4:
      return {0.6f, 0.6f, 0};
    case 5:
      return {0.6f, 0, 0.6f};
    case 6:
      return {0, 0.6f, 0.6f};
    default:
      return {0, 0, 0};
  }
}

// The colour options of one pass, read once (the colouring of large parts runs beside the
// GUI thread, where the options are not read).
struct Palette {
  Rgb unassigned = option_color("ColorUnassigned");
  Rgb source = option_color("ColorSource");
  Rgb special = option_color("ColorSpecialPartType");
  Rgb conductor = option_color("ColorConductor");
  Rgb front = option_color("ColorInsulatorFrontface");
  Rgb back = option_color("ColorInsulatorBackface");
  Rgb error = option_color("ColorError");
};

Rgb material_color(int value, const Palette& p) {
  if (value == -1) return p.unassigned;
  if (value == 0) return p.source;
  // Darker with rising value: 1 gives about 0.8, 500 gives 0.4 and 1000 gives black.
  const float g = static_cast<float>(1000 - value) / 1250.0f;
  return {g, g, g};
}

// What a face's colour depends on, in either display.
struct FaceFacts {
  // The face-id display leaves this true, so the error colour comes up in the part display alone.
  bool valid = true;
  int material = -1;          // m
  int surface_material = -1;  // the surface's own value
  int part_material = -1;
  bool special = false;
  // A negative red marks a colour as not set; face_color tests no other channel.
  Rgb surface_color{-1, -1, -1};
  Rgb component_color{-1, -1, -1};
  int surface_type = 0;
  Vec3d normal, axis, origin;
  bool sense = false;
  int face_index = 0;  // mode 5
  int brep_id = -1;    // mode 8
  int component = -1, part = -1, assembly = -1, net = -1;
  bool has_partner = false;
};

// The surface's colour and geometry; a face without a surface keeps the defaults.
void take_surface(FaceFacts& f, const BrepSurfaceData* s) {
  if (s == nullptr) return;
  f.surface_color = {float(s->reference.x), float(s->reference.y), float(s->reference.z)};
  f.axis = s->axis;
  f.origin = s->origin;
  f.sense = s->reversed;
}

// Picks one colour for a whole face in the given display mode. Modes 7 and 19 vary within a face
// and are coloured by ComputeObjectColors itself; an unlisted mode gives grey. Option colours come
// from the palette, so the function can run beside the GUI thread.
Rgb face_color(int mode, const FaceFacts& f, const Palette& p) {
  switch (mode) {
    case 1:
      // The order ranks the states: an invalid part shows the error colour even if it is
      // unassigned or special, and an unassigned face does not show that its part is special.
      if (!f.valid) return p.error;
      if (f.material == -1) return p.unassigned;
      if (f.special) return p.special;
      return f.material != 0 ? p.front : p.conductor;
    case 2:
      if (!f.valid) return p.error;
      // The surface's own colour wins over the component's, and grey is left when neither is set.
      if (f.surface_color.r >= 0) return f.surface_color;
      if (f.component_color.r >= 0) return f.component_color;
      return {0.4f, 0.4f, 0.4f};
    case 3:
      return surface_type_color(f.surface_type);
    case 4:
      return material_color(f.material, p);
    case 12:
      return material_color(f.surface_material, p);
    case 13:
      return material_color(f.part_material, p);
    case 5:
      return index_color(f.face_index);
    case 6:
      return map_vector(f.normal);
    case 8:
      return index_color(f.brep_id);
    case 9:
      return map_vector(f.axis);
    case 10:
      return map_vector(f.origin);
    case 11:
      return index_color(f.sense ? 1 : 0);
    case 14:
      return index_color(f.component);
    case 15:
      return index_color(f.part);
    case 16:
      return index_color(f.assembly);
    case 17:
      return index_color(f.net);
    case 18:
      return f.has_partner ? p.back : p.front;
    default:
      return {0.4f, 0.4f, 0.4f};
  }
}

std::int8_t material_flag(int mode, const FaceFacts& f) {
  const int value = mode == 12 ? f.surface_material : mode == 13 ? f.part_material : f.material;
  // Only the value 0 gives flag 0; an unassigned -1 counts as nonzero. Modes 12 and 13 test the
  // value they display.
  return value != 0 ? std::int8_t(127) : std::int8_t(0);
}

// A linear search over the nets: the lowest index wins when several nets hold the brep, and -1
// means none does.
int first_net_with_brep(const std::vector<KestElectrics::ElectricNet>& nets, int brep) {
  for (std::size_t i = 0; i < nets.size(); ++i) {
    if (nets[i].global_breps().count(brep)) return static_cast<int>(i);
  }
  return -1;
}

Vec3d rotate(const KestMath::Matrix4x4& m, const Vec3d& v) {
  // Uses the upper-left 3x3 block alone, so a component's translation does not shift its normals.
  return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z,
          m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
          m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}

}  // namespace

// Builds the colour records of one object, three for each drawn triangle. The face-id display
// appends them to out and returns false. The part display sizes them beforehand and writes into
// memory from place, if that yields any, else into out. True means that the records are in the
// placed memory and out is empty, so the caller must unmap and not upload. The two counters carry
// face and triangle numbers on from object to object.
bool SceneObjectRenderer::ComputeObjectColors(const QuorlitexCore::Session& session, int object,
                                              int mode, int& face_counter, int& triangle_counter,
                                              std::vector<ColorVertex>& out,
                                              const ColorPlace& place) {
  const Palette palette;
  const KestMesh& mesh = session.m_model;
  const KestComponent& component = mesh.m_components[std::size_t(object)];
  const std::vector<KestElectrics::ElectricNet>& nets =
      session.current_domain().electric_nets_const().nets();
  // Cleared before any return, so an object without a part does not keep the records of the
  // previous one.
  out.clear();
  const int slot_of_object = objects[std::size_t(object)].mesh_slot;
  if (uses_face_ids && KestUtil::in_range(slot_of_object, triangle_vaos.size()))
    out.reserve(triangle_vaos[std::size_t(slot_of_object)].GetVertexCount());
  auto push = [&](const Rgb& color, std::int8_t flag, int vertices) {
    if (vertices > 0) out.insert(out.end(), std::size_t(vertices), MakeColorVertex(color, flag));
  };
  const Rgb component_color{static_cast<float>(component.aux_vector.x),
                            static_cast<float>(component.aux_vector.y),
                            static_cast<float>(component.aux_vector.z)};

  if (uses_face_ids) {
    for (const kest_Face* face : scene::CombinedFaces(mesh, object)) {
      const BrepSurfaceData* s = KestUtil::element_at(mesh.m_surfaces, face->surface);
      const KestPart* part = KestUtil::element_at(mesh.m_parts, face->part);
      FaceFacts f;
      // The face's own attribute counts here; the part display derives the material from the
      // surface and then the part.
      f.material = face->attribute;
      f.surface_material = s ? s->attribute : -1;
      f.part_material = part ? part->tag : -1;
      f.special = part && part->is_special_part();
      take_surface(f, s);
      f.component_color = component_color;
      f.surface_type = face->type;
      f.normal = face->normal;
      f.face_index = face->id;
      f.brep_id = face->surface;
      f.component = face->component;
      f.part = face->part;
      f.assembly = part ? part->import_root : -1;
      f.net = face->net_index();
      f.has_partner = face->partner != -1;
      const Rgb color = face_color(mode, f, palette);
      const std::int8_t flag = material_flag(mode, f);
      for (const kest_Triangle& t : face->triangles) {
        // Colour per vertex, by its normal; a vertex that is not found falls back to the face
        // normal.
        if (mode == 7) {
          for (int v : t) {
            const kest_Vertex* vertex = KestUtil::element_at(mesh.m_vertices, v);
            push(map_vector(vertex ? ComputeVertexNormal(mesh, *vertex, *face, shading())
                                   : face->normal),
                 flag, 1);
          }
        } else if (mode == 19) {
          // Mode 19 is the one that numbers triangles, so the counter moves here and nowhere else
          // in this branch.
          push(index_color(triangle_counter++), flag, 3);
        } else {
          push(color, flag, 3);
        }
      }
    }
    return false;
  }

  const KestPart* part = scene::PartOf(mesh, object);
  const int slot = objects[std::size_t(object)].mesh_slot;
  // Nothing is counted or recorded for such an object: out is empty and both counters keep their
  // values.
  if (part == nullptr || !KestUtil::in_range(slot, face_triangle_counts.size())) return false;
  const DequeMesh& part_mesh = part->mesh;
  const std::vector<int>& counts = face_triangle_counts[std::size_t(slot)];
  // An invalid or sheet part shows the error colour in modes 1 and 2 and plain face normals in
  // mode 7.
  const bool valid = !mesh.IsPartInvalid(slot) && !mesh.IsSheetPart(slot);
  // Fetched once here and not inside color_faces, which may run in parallel.
  const int shade = mode == 7 ? shading() : 0;
  // Face f's records start at 3 * first_triangle[f]; every face has three per drawn triangle.
  const std::size_t faces = std::min<std::size_t>(part_mesh.m_faces.size(), counts.size());
  // Running sums fix every face's place before any is coloured: counts 2, 0, 3 give 0, 2, 2, 5, so
  // there are 15 records and face 2 starts at record 6. A negative count takes no room.
  std::vector<std::size_t> first_triangle(faces + 1, 0);
  for (std::size_t index = 0; index < faces; ++index)
    first_triangle[index + 1] = first_triangle[index] + std::size_t(std::max(counts[index], 0));
  const std::size_t count = 3 * first_triangle[faces];
  // An empty place, or one that returns null, sends the records to out.
  ColorVertex* records = place ? place(count) : nullptr;
  const bool placed = records != nullptr;
  if (!placed) {
    out.resize(count);
    records = out.data();
  }
  // Snapshots from which a chunk derives its numbers by itself; the shared counters move once,
  // after all chunks are done.
  const int face_base = face_counter;
  const int triangle_base = triangle_counter;
  // Colours the faces first to last - 1. The record ranges of two faces do not overlap, and the
  // scratch list of triangles belongs to the call, so calls for disjoint ranges do not write to
  // the same memory.
  auto color_faces = [&](std::size_t first, std::size_t last) {
    std::vector<std::array<int, 3>> triangles;
    for (std::size_t index = first; index < last; ++index) {
      const DequeFace& face = part_mesh.m_faces[index];
      const BrepSurfaceData* s = part_mesh.surface_at(face.surface);
      FaceFacts f;
      f.valid = valid;
      f.surface_material = s ? s->attribute : -1;
      f.part_material = part->tag;
      // The surface's material overrides the part's tag unless it is -1.
      f.material = f.surface_material != -1 ? f.surface_material : part->tag;
      f.special = part->is_special_part();
      take_surface(f, s);
      f.component_color = component_color;
      f.surface_type = face.surface_type;
      f.normal = face.normal;
      f.face_index = face_base + static_cast<int>(index);
      // Translates the part's local surface index into the id this component has for it; -1 when
      // there is none.
      f.brep_id = KestUtil::in_range(face.surface, component.surface_ids.size())
                      ? component.surface_ids[std::size_t(face.surface)]
                      : -1;
      f.component = object;
      f.part = component.part_index;
      f.assembly = component.parent_assembly;
      // Looked up in mode 17 alone, since the search walks the nets anew for each face; in state 2
      // the net stays -1.
      if (mode == 17) f.net = mesh.current_state() == 2 ? -1 : first_net_with_brep(nets, f.brep_id);
      f.has_partner = face.partner != -1;
      const std::int8_t flag = material_flag(mode, f);
      const int old_count = counts[index];
      ColorVertex* at = records + 3 * first_triangle[index];
      // From here on records is a count and hides the outer pointer, so at has to be set before
      // this line.
      const std::size_t records = 3 * (first_triangle[index + 1] - first_triangle[index]);
      if (mode == 7) {
        // Triangulated anew; a face that fails now (or gives another count than the drawn
        // triangles) keeps its drawn triangles, coloured by its face normal.
        triangles.clear();
        // Of the drawn triangles just the counts are at hand, so the corners have to be found
        // again for their normals.
        const int result = part_mesh.triangulate_cylinder_face(static_cast<int>(index), triangles);
        // Equal counts guarantee that exactly this face's records are filled; one triangle more
        // would write into the next face's.
        const bool same = result == 0 && static_cast<int>(triangles.size()) == old_count;
        if (same) {
          for (const auto& t : triangles) {
            for (int v : t) {
              const DequeVertex* vertex = KestUtil::element_at(part_mesh.m_vertices, v);
              // Normals are in the part's own frame and are rotated by the component's placement
              // before they become a colour.
              const Vec3d n = valid && vertex ? ComputeVertexNormal(part_mesh, *vertex, face, shade)
                                              : face.normal;
              *at++ = MakeColorVertex(map_vector(rotate(component.transformation, n)), flag);
            }
          }
        } else {
          std::fill_n(at, records,
                      MakeColorVertex(map_vector(rotate(component.transformation, face.normal)), flag));
        }
      } else if (mode == 19) {
        // The same number a sequential count would give, whatever the order of the chunks: with
        // base 10 and counts 2, 0, 3, face 2 starts at 12.
        const int triangle = triangle_base + static_cast<int>(first_triangle[index]);
        for (int t = 0; t < old_count; ++t, at += 3)
          std::fill_n(at, 3, MakeColorVertex(index_color(triangle + t), flag));
      } else {
        std::fill_n(at, records, MakeColorVertex(face_color(mode, f, palette), flag));
      }
    }
  };
  // A large part is coloured in chunks side by side (each face writes only its own records).
  const std::size_t chunks = std::clamp<std::size_t>(
      faces / kFacesPerColorChunk, 1,
      static_cast<std::size_t>(std::clamp(omp_get_num_procs() / 2, 1, kColorChunksMax)));
  // 40000 faces on 8 processors: 40000 / 8192 is 4 and half the processors is 4, so 4 chunks; on 2
  // processors the cap is 1 and the faces are coloured in place.
  if (chunks == 1) {
    color_faces(0, faces);
  } else {
    scene::side_by_side(chunks, [&](std::size_t c) {
      const auto [first, last] = scene::chunk_range(faces, chunks, c);
      color_faces(first, last);
    });
  }
  // Faces without triangles are counted too, as f.face_index uses the face's position.
  face_counter += static_cast<int>(faces);
  if (mode == 19) triangle_counter += static_cast<int>(first_triangle[faces]);
  return placed;
}

// Replaces the object's colour buffer with the list. Vertex arrays are looked up by mesh slot but
// colour buffers by object, so objects with the same slot can have different colours. An object
// without drawn vertices is left alone.
void SceneObjectRenderer::UploadColors(int object, const std::vector<ColorVertex>& colors) {
  const int slot = objects[std::size_t(object)].mesh_slot;
  if (!KestUtil::in_range(slot, triangle_vaos.size()) ||
      triangle_vaos[std::size_t(slot)].GetVertexCount() == 0)
    return;
  static_assert(sizeof(ColorVertex) == 4);
  glBindBuffer(GL_ARRAY_BUFFER, color_buffers[std::size_t(object)]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(4 * colors.size()), colors.data(),
               GL_DYNAMIC_DRAW);
  // Remembered so that MapColorBuffer can tell whether the storage may be reused.
  if (KestUtil::in_range(object, color_buffer_bytes.size()))
    color_buffer_bytes[std::size_t(object)] = 4 * colors.size();
}

// Maps the object's colour buffer for count records, or returns null when the object has nothing
// to draw or GL refuses the mapping; ComputeObjectColors then builds a list. On success the buffer
// stays bound and mapped until UnmapColorBuffer, which must run before the buffer is drawn from.
ColorVertex* SceneObjectRenderer::MapColorBuffer(int object, std::size_t count) {
  const int slot = objects[std::size_t(object)].mesh_slot;
  if (count == 0 || !KestUtil::in_range(slot, triangle_vaos.size()) ||
      triangle_vaos[std::size_t(slot)].GetVertexCount() == 0 ||
      !KestUtil::in_range(object, color_buffer_bytes.size()))
    return nullptr;
  const std::size_t bytes = 4 * count;
  glBindBuffer(GL_ARRAY_BUFFER, color_buffers[std::size_t(object)]);
  // Storage of this size is written over (a reload); new storage only for another size.
  if (color_buffer_bytes[std::size_t(object)] != bytes) {
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_DYNAMIC_DRAW);
    color_buffer_bytes[std::size_t(object)] = bytes;
  }
  // The invalidate bit gives up the old content, so each record has to be written anew.
  return static_cast<ColorVertex*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes),
                                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
}

bool SceneObjectRenderer::UnmapColorBuffer(int object) {
  glBindBuffer(GL_ARRAY_BUFFER, color_buffers[std::size_t(object)]);
  // GL reports false when the content was lost while mapped, for instance through a change of the
  // screen mode; AssignColors then makes the records again.
  return glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
}

// Recolours all objects in the current mode, or does nothing before the buffers are ready or
// without a session. The counters run through the objects in order, so triangle numbers go on from
// one object to the next.
void SceneObjectRenderer::AssignColors() {
  if (!ready || !hooks.session) return;
  makeCurrent();
  const int mode = colorMode();
  const QuorlitexCore::Session& session = hooks.session->read();
  int face_counter = 0, triangle_counter = 0;
  // A large object's records are written into its buffer in place.
  const auto mapped = [this](int object) -> ColorPlace {
    return [this, object](std::size_t count) {
      // The limit of 65536 records is reached at 21846 triangles, which make 65538 records.
      return count >= kMappedColorRecords ? MapColorBuffer(object, count) : nullptr;
    };
  };
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Saved so that a repeated attempt hands out the same numbers.
    const int faces_before = face_counter, triangles_before = triangle_counter;
    if (ComputeObjectColors(session, int(i), mode, face_counter, triangle_counter, object_colors,
                            mapped(int(i)))) {
      // The upload below must be skipped, since object_colors is empty after a mapped pass and
      // would wipe the buffer.
      if (UnmapColorBuffer(int(i))) continue;
      // The mapped records were lost: made again and uploaded.
      face_counter = faces_before;
      triangle_counter = triangles_before;
      // No place this time, so the records go to the list and cannot be lost in a mapping.
      ComputeObjectColors(session, int(i), mode, face_counter, triangle_counter, object_colors);
    }
    UploadColors(int(i), object_colors);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (hooks.update_view) hooks.update_view();
}

// Recolours the selected objects alone where that is possible. The colours of modes 1 and 2 do not
// depend on the running counters; other modes may number faces or triangles across the scene, so
// they get a full AssignColors, whatever color_mode says. In modes 1 and 2 a color_mode that is
// not on display needs no work.
void SceneObjectRenderer::AssignColorsForSelection(int color_mode, const std::set<int>& selection) {
  if (!ready || selection.empty() || !hooks.session) return;
  const int current = colorMode();
  if (current != 1 && current != 2) {
    AssignColors();
    return;
  }
  if (current != color_mode) return;
  makeCurrent();
  const QuorlitexCore::Session& session = hooks.session->read();
  // Needed by the signature; modes 1 and 2 do not use the numbers.
  int face_counter = 0, triangle_counter = 0;
  for (int i : selection) {
    if (!KestUtil::in_range(i, objects.size())) continue;
    ComputeObjectColors(session, i, current, face_counter, triangle_counter, object_colors);
    UploadColors(i, object_colors);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (hooks.update_view) hooks.update_view();
}

// Stores the object's pick codes, one byte for each drawn vertex, together with the state
// UploadPickCodes compares next time. The state is noted even if there is nothing to draw.
void SceneObjectRenderer::UploadPick(int object, int state,
                                     const std::vector<std::uint8_t>& bytes) {
  SceneObject& o = objects[std::size_t(object)];
  o.pick_state = state;
  if (!KestUtil::in_range(o.mesh_slot, triangle_vaos.size()) ||
      triangle_vaos[std::size_t(o.mesh_slot)].GetVertexCount() == 0)
    return;
  glBindBuffer(GL_ARRAY_BUFFER, pick_buffers[std::size_t(object)]);
  // No bytes, as in state 0, marks the object as having no codes.
  has_pick_buffer[std::size_t(object)] = !bytes.empty();
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(),
               GL_DYNAMIC_DRAW);
}

// Marks objects and single surfaces in the part display. Surface codes come by whole-mesh surface
// id; they are first sorted by object and local surface index, then spread over the vertices of
// the surface's faces. The GL context must be current, as this method does not see to it.
void SceneObjectRenderer::UpdatePickBuffers(const HighlightMap& object_codes,
                                            const HighlightMap& surface_codes,
                                            const KestMesh& mesh) {
  if (!ready) return;
  std::vector<std::map<int, std::int8_t>> by_object(objects.size());
  for (const auto& [id, code] : surface_codes) {
    if (!KestUtil::in_range(id, mesh.m_global_surfaces.size())) continue;
    const auto [component, local] = mesh.m_global_surfaces[std::size_t(id)];
    if (!KestUtil::in_range(component, by_object.size())) continue;
    by_object[std::size_t(component)].emplace(local, code);
  }
  UploadPickCodes(object_codes, by_object,
                  [&](std::size_t i, int slot, std::size_t n, std::vector<std::uint8_t>& bytes) {
    if (!KestUtil::in_range(slot, face_triangle_counts.size())) return;
    bytes.assign(n, 0);
    const std::vector<int>& counts = face_triangle_counts[std::size_t(slot)];
    // First vertex of each face: counts 2, 0, 3 give 0, 6, 6, 15.
    std::vector<std::size_t> start(counts.size() + 1, 0);
    for (std::size_t f = 0; f < counts.size(); ++f)
      start[f + 1] = start[f] + 3 * std::size_t(counts[f]);
    const KestPart* part = scene::PartOf(mesh, int(i));
    for (const auto& [local, code] : by_object[i]) {
      const BrepSurfaceData* s = part ? part->mesh.surface_at(local) : nullptr;
      if (!s) continue;
      for (int f : s->faces) {
        if (!KestUtil::in_range(f, counts.size())) continue;
        // Both ends are held to n, so counts that exceed the vertex array cannot write past bytes.
        const std::size_t end = std::min(start[std::size_t(f) + 1], n);
        std::fill(bytes.begin() + std::ptrdiff_t(std::min(start[std::size_t(f)], end)),
                  bytes.begin() + std::ptrdiff_t(end), std::uint8_t(code));
      }
    }
  });
}

// Decides for each object what its pick buffer holds: state 2 is one code for the whole object, 1
// is codes for pieces of it, filled in by fill_parts, and 0 is none. A whole-object code wins over
// partial ones. by_object needs one entry for each object.
void SceneObjectRenderer::UploadPickCodes(
    const HighlightMap& object_codes, const std::vector<HighlightMap>& by_object,
    const std::function<void(std::size_t object, int slot, std::size_t n,
                             std::vector<std::uint8_t>& bytes)>& fill_parts) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const auto whole = object_codes.find(int(i));
    const int state = whole != object_codes.end() ? 2 : !by_object[i].empty() ? 1 : 0;
    // State 1 is made again even if unchanged, because it may now stand for other surfaces.
    if (state == objects[i].pick_state && state != 1) {
      ++skipped_pick_uploads;
      continue;
    }
    const int slot = objects[i].mesh_slot;
    const std::size_t n = KestUtil::in_range(slot, triangle_vaos.size())
                              ? triangle_vaos[std::size_t(slot)].GetVertexCount()
                              : 0;
    std::vector<std::uint8_t> bytes;
    if (state == 2) bytes.assign(n, std::uint8_t(whole->second));
    // fill_parts sizes bytes itself; if it returns early, they stay empty and the object gets no
    // codes.
    if (state == 1) fill_parts(i, slot, n, bytes);
    UploadPick(int(i), state, bytes);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Counterpart of UpdatePickBuffers for the face-id display: codes come by face id, and the object
// is found through the component of the face's surface. The context must be current here too.
void SceneObjectRenderer::UpdatePickBuffersByFace(const HighlightMap& object_codes,
                                                  const HighlightMap& face_codes,
                                                  const KestMesh& mesh) {
  if (!ready) return;
  std::vector<std::map<int, std::int8_t>> by_object(objects.size());
  for (const auto& [id, code] : face_codes) {
    if (!KestUtil::in_range(id, mesh.m_faces.size())) continue;
    const kest_Face& face = mesh.m_faces[std::size_t(id)];
    const BrepSurfaceData* s = KestUtil::element_at(mesh.m_surfaces, face.surface);
    if (!s || !KestUtil::in_range(s->component, by_object.size())) continue;
    by_object[std::size_t(s->component)].emplace(face.id, code);
  }
  UploadPickCodes(object_codes, by_object,
                  [&](std::size_t i, int, std::size_t n, std::vector<std::uint8_t>& bytes) {
    bytes.assign(n, 0);
    // The faces are walked in the order ComputeObjectColors uses, and offset moves on for unmarked
    // faces too. After a face of 2 triangles, one of 1 triangle covers bytes 6 to 8.
    std::size_t offset = 0;
    for (const kest_Face* face : scene::CombinedFaces(mesh, int(i))) {
      const std::size_t count = 3 * face->triangles.size();
      const auto code = by_object[i].find(face->id);
      if (code != by_object[i].end()) {
        const std::size_t end = std::min(offset + count, n);
        std::fill(bytes.begin() + std::ptrdiff_t(std::min(offset, end)),
                  bytes.begin() + std::ptrdiff_t(end), std::uint8_t(code->second));
      }
      offset += count;
    }
  });
}

// Applies a selection in both forms: first the pick codes, then the highlight records.
// maps.surfaces is read as face ids in the face-id display and as whole-mesh surface ids
// otherwise.
void SceneObjectRenderer::UpdateSelectionHighlight(
    int mode, const std::set<int>& items, const std::set<int>& source_nets,
    const std::set<int>& target_nets, const std::vector<KestElectrics::ElectricNet>& nets,
    const QuorlitexCore::Session& session, int color_mode) {
  const SelectionHighlight maps =
      build_selection_highlight(static_cast<SelectionMode>(mode), items, source_nets, target_nets,
                                nets, session.m_model, color_mode, uses_face_ids);
  // Needed here because the two pick updates issue GL calls without making the context current.
  makeCurrent();
  if (uses_face_ids)
    UpdatePickBuffersByFace(maps.components, maps.surfaces, session.m_model);
  else
    UpdatePickBuffers(maps.components, maps.surfaces, session.m_model);
  UpdateHighlight(mode, items);
}

// Finds the nets that belong to a page by way of the selection that page works on. Null stands for
// an unlisted page, no chosen domain or one that does not resolve. The nets are not copied, so the
// pointer must not be kept beyond the life of the domain it came from.
const std::vector<KestElectrics::ElectricNet>* SceneObjectRenderer::PageNets(
    const QuorlitexCore::Session& session, int page) {
  const QuorlitexCore::SessionView& view = session.m_session_view;
  QuorlitexCore::WorkflowSelection selection;
  switch (page) {
    case 0:
    case 1:
      selection = view.get_domain_selection();
      break;
    case 2:
      selection = view.get_workflow_selection();
      break;
    case 3:
      selection = view.get_config_selection();
      break;
    default:
      return nullptr;
  }
  if (!selection.domain) return nullptr;
  const KestElectrics::Domain* domain = session.resolve_selection(selection).domain;
  return domain ? &domain->electric_nets_const().nets() : nullptr;
}

void SceneObjectRenderer::UpdateSelectionHighlightForPage(int mode, const std::set<int>& items,
                                                          const std::set<int>& source_nets,
                                                          const std::set<int>& target_nets,
                                                          const QuorlitexCore::Session& session,
                                                          int page, int color_mode) {
  static const std::vector<KestElectrics::ElectricNet> none;
  const auto* nets = PageNets(session, page);
  if (nets == nullptr) {
    // Net ids mean nothing without a net list, so source and target are dropped as well.
    UpdateSelectionHighlight(mode, items, {}, {}, none, session, color_mode);
  } else {
    UpdateSelectionHighlight(mode, items, source_nets, target_nets, *nets, session, color_mode);
  }
}

// Highlights what the selection hook reports. Without a hook or items, the update runs with mode 0
// and an empty set, which highlights nothing.
void SceneObjectRenderer::UpdateHighlight() {
  if (hooks.selection) {
    const auto [mode, items] = hooks.selection();
    if (items) {
      UpdateHighlight(mode, *items);
      return;
    }
  }
  UpdateHighlight(0, {});
}

// Rebuilds the highlight records from a selection in three stages: the items become objects,
// surfaces and edges; these are gathered in one record per object; and a record that does not
// cover its whole object gets the numbers of its triangle and line vertices. Modes 1 and 2 take
// parts, 3 components, 4 surfaces and 5 nets of the current domain; others highlight nothing.
void SceneObjectRenderer::UpdateHighlight(int mode, const std::set<int>& items) {
  // Ahead of the early returns, so it also runs when highlighting is off or nothing is selected.
  freeHighlights();
  if (hooks.highlight_enabled && !hooks.highlight_enabled()) return;
  // Records read the slots and triangle counts, which exist only while the buffers do.
  if (!ready || !hooks.session) return;
  const QuorlitexCore::Session& session = hooks.session->read();
  const KestMesh& mesh = session.m_model;
  std::set<int> whole, surfaces, edges;
  if (mode == 1 || mode == 2) {
    // A part stands for all its components, so one item can mark several objects.
    for (int p : items) {
      if (const KestPart* part = KestUtil::element_at(mesh.m_parts, p))
        whole.insert(part->component_indices.begin(), part->component_indices.end());
    }
  } else if (mode == 3) {
    whole = items;
  } else if (mode == 4) {
    surfaces = items;
  } else if (mode == 5) {
    const auto& nets = session.current_domain().electric_nets_const().nets();
    for (int n : items) {
      if (!KestUtil::in_range(n, nets.size())) continue;
      const KestElectrics::ElectricNet& net = nets[std::size_t(n)];
      // In the face-id display a net contributes its faces' surfaces and its electric edges,
      // otherwise whole-mesh surface ids.
      if (uses_face_ids) {
        for (int f : net.KestFaces())
          if (const kest_Face* face = KestUtil::element_at(mesh.m_faces, f))
            surfaces.insert(face->surface);
        for (int id : net.ElectricEdges()) edges.insert(id);
      } else {
        surfaces.insert(net.global_breps().begin(), net.global_breps().end());
      }
    }
  }
  if (whole.empty() && surfaces.empty() && edges.empty()) return;

  // The first record of each object, as a search over the records would find it.
  std::vector<int> record_index(objects.size(), -1);
  // The reference ends with the next new record, since emplace_back may move the vector's content;
  // take it afresh for each object.
  auto record_of = [&](int object) -> HighlightRecord& {
    int& at = record_index[std::size_t(object)];
    if (at < 0) {
      at = static_cast<int>(highlights.size());
      highlights.emplace_back().object = object;
    }
    return highlights[std::size_t(at)];
  };
  // Whole objects come first, so that the surface loop can leave out surfaces they already cover.
  for (int c : whole) {
    if (!KestUtil::in_range(c, objects.size())) continue;
    record_of(c).entire_object = true;
  }
  for (int h : surfaces) {
    // key is the value stored in faces: the surface id itself in the face-id display, the part's
    // local surface index otherwise. An entry (4, 2) of m_global_surfaces means object 4, surface
    // 2.
    int object = -1, key = h;
    if (uses_face_ids) {
      if (const BrepSurfaceData* s = KestUtil::element_at(mesh.m_surfaces, h))
        object = s->component;
    } else if (KestUtil::in_range(h, mesh.m_global_surfaces.size())) {
      std::tie(object, key) = mesh.m_global_surfaces[std::size_t(h)];
    }
    if (!KestUtil::in_range(object, objects.size())) continue;
    HighlightRecord& r = record_of(object);
    if (!r.entire_object) r.faces.insert(key);
  }
  if (uses_face_ids) {
    for (int e : edges) {
      if (!KestUtil::in_range(e, mesh.m_halfedges.size())) continue;
      // Spreads from the edge to its twin and, where flag is set, to its related half-edges, so
      // that the components these belong to show the edge too.
      std::set<int> collected{e};
      std::vector<int> stack{e};
      while (!stack.empty()) {
        const kest_Halfedge& h = mesh.m_halfedges[std::size_t(stack.back())];
        stack.pop_back();
        auto add = [&](const kest_Halfedge* g) {
          // An id is pushed just when first collected, so the search ends although twins can lead
          // back to each other.
          if (g && collected.insert(g->id).second) stack.push_back(g->id);
        };
        add(h.twin);
        if (h.flag != 0) {
          const auto related = mesh.m_related_halfedges.find(h.id);
          if (related != mesh.m_related_halfedges.end())
            for (const kest_Halfedge* g : related->second) add(g);
        }
      }
      for (int id : collected) {
        const kest_Halfedge& h = mesh.m_halfedges[std::size_t(id)];
        if (!h.face || !KestUtil::in_range(h.face->component, objects.size())) continue;
        HighlightRecord& r = record_of(h.face->component);
        r.entire_object = false;
        r.edges.insert(id);
      }
    }
  }

  std::vector<std::vector<int>> by_component;
  if (uses_face_ids) by_component = scene::HalfedgesByComponent(mesh);
  for (HighlightRecord& r : highlights) {
    if (r.entire_object) continue;
    std::size_t surface_count = 0;
    if (uses_face_ids) {
      for (const BrepSurfaceData& s : mesh.m_surfaces) surface_count += s.component == r.object;
    } else if (const KestPart* part = scene::PartOf(mesh, r.object)) {
      surface_count = part->mesh.m_surfaces.size();
    }
    // Picking all surfaces amounts to the whole object: with 6 surfaces, 6 picks turn into
    // entire_object and 5 do not. The empty test keeps an edge-only record from matching a count
    // of 0.
    if (!r.faces.empty() && r.faces.size() == surface_count) {
      r.entire_object = true;
      r.faces.clear();
    }
  }
  for (HighlightRecord& r : highlights) {
    if (r.entire_object) continue;
    // Number of the next face's first vertex. It moves on for unselected faces too: after one with
    // 2 triangles, a selected face of 1 triangle adds 6, 7, 8.
    std::uint32_t counter = 0;
    auto take = [&](bool selected, std::size_t count) {
      if (selected)
        for (std::size_t k = 0; k < count; ++k)
          r.triangle_indices.push_back(counter + std::uint32_t(k));
      counter += static_cast<std::uint32_t>(count);
    };
    // Counts edges of two vertices each, so the third one, k = 2, adds 4 and 5. The lambda has to
    // be called for unselected edges as well, or later numbers would slip.
    std::uint32_t k = 0;
    auto edge = [&](bool selected) {
      if (selected) {
        r.edge_indices.push_back(2 * k);
        r.edge_indices.push_back(2 * k + 1);
      }
      ++k;
    };
    if (uses_face_ids) {
      for (const kest_Face* face : scene::CombinedFaces(mesh, r.object))
        take(r.faces.count(face->surface) != 0, 3 * face->triangles.size());
      if (KestUtil::in_range(r.object, by_component.size())) {
        for (int id : by_component[std::size_t(r.object)]) {
          const kest_Halfedge& h = mesh.m_halfedges[std::size_t(id)];
          // A half-edge that fails this test gets no number.
          if (!scene::IsCombinedFeatureEdge(h)) continue;
          // Lit when the surface on either side is selected or the edge was collected itself.
          edge(r.faces.count(h.face->surface) ||
               (h.twin && h.twin->face && r.faces.count(h.twin->face->surface)) ||
               r.edges.count(id));
        }
      }
    } else if (const KestPart* part = scene::PartOf(mesh, r.object)) {
      const DequeMesh& part_mesh = part->mesh;
      const int slot = objects[std::size_t(r.object)].mesh_slot;
      if (KestUtil::in_range(slot, face_triangle_counts.size())) {
        const std::vector<int>& counts = face_triangle_counts[std::size_t(slot)];
        // Stops at the shorter of the two lists, since the counts come from the display's
        // bookkeeping and the faces from the mesh.
        for (std::size_t f = 0; f < counts.size() && f < part_mesh.m_faces.size(); ++f)
          take(r.faces.count(part_mesh.m_faces[f].surface) != 0, 3 * std::size_t(counts[f]));
      }
      const scene::PartFeatureEdges feature(part_mesh);
      for (const DequeHalfedge& h : part_mesh.m_halfedges) {
        if (!feature(h)) continue;
        const DequeFace* across = h.face_across();
        edge(r.faces.count(h.face->surface) || (across && r.faces.count(across->surface)));
      }
    }
  }
  for (HighlightRecord& r : highlights) {
    // The sets have done their work once the index lists exist.
    r.faces.clear();
    r.edges.clear();
  }
  highlight_active = true;
}

}  // namespace quorlitex

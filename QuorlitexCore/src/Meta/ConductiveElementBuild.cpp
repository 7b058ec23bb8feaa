/*
 * Turns the session's combined mesh into numbered conductive elements and hands them, with their
 * pair distances, to the session. Faces are marked first, then parts and surfaces are sorted into
 * lookup tables, elements gathered per component, special edges attached, board elements merged,
 * distances measured and merge suggestions settled. Each step reads what earlier ones left in the
 * members, so their order is fixed. An element gets one origin record in the merger when it is
 * made, and a mesh face carries its element's index in partner_key.
 */
#include "QuorlitexCore/src/Meta/ConductiveElementBuild.h"

#include <map>
#include <set>
#include <utility>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "QuorlitexCore/src/Meta/EcadElementMerger.h"
#include "QuorlitexCore/src/Meta/EcadMergeSuggestions.h"
#include "QuorlitexCore/src/Meta/PairDistances.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/progress/ProgressObserver.h"

namespace QuorlitexCore::Meta {

namespace {

using KestGeometry::DequeFace;
using KestGeometry::DequeHalfedge;
using KestGeometry::KestMesh;
using KestGeometry::KestPart;

template <class V>
bool has_index(const V& v, long long i) {
  // The sign is tested before the cast, since -1 cast to unsigned would become a huge number.
  // Markers of -1 thus count as no index.
  return i >= 0 && static_cast<unsigned long long>(i) < v.size();
}

// -1 on a face or surface means that the part's value applies.
int material_value(int own, int part_value) { return own == -1 ? part_value : own; }

EcadElementRecord origin_of(const KestPart& part, int component) {
  if (part.is_ecad()) return {EcadElementKind::Board, {}};
  if (part.type == KestGeometry::KestPartType::EcadComponent) {
    return {EcadElementKind::EcadComponent, {static_cast<std::uint32_t>(component)}};
  }
  return {EcadElementKind::Other, {}};
}

// Good for a single run, because the result is moved out of m_data at the end. The mesh is changed
// in place, so partner_key values written before a cancellation stay in it.
class ElementBuilder {
 public:
  ElementBuilder(Session& session, KestUtil::ProgressObserver& observer)
      : m_session(session), m_mesh(session.m_model), m_observer(observer) {}

  bool run(const EcadMergeFeedback& feedback, const std::function<void()>& await_scene) {
    if (m_mesh.current_state() != 3) return false;
    mark_conductive_faces();
    if (!classify_parts() || !register_surfaces()) return false;
    EcadElementMerger stage(m_mesh, m_session.m_eda_mesh_data, m_observer, m_data.elements);
    if (!collect_elements(stage)) return false;
    std::map<int, int> edge_elements;
    if (!attach_special_edges(stage, edge_elements)) return false;
    const bool ecad = stage.has_ecad_data();
    if (ecad) {
      stage.run(edge_elements);
      // Merged elements are renumbered: the faces follow.
      write_face_element_indices();
    }
    if (finished()) return false;
    // The default await_scene is an empty std::function, and calling that would throw, hence the
    // test.
    if (await_scene) await_scene();
    m_data.pair_distances =
        compute_pair_distances(m_mesh, m_session.m_ray_scene, m_observer, m_data.elements,
                               m_uniform, m_single_body, stage);
    if (finished()) return false;
    if (ecad) {
      std::vector<EcadMergeSuggestion> suggestions =
          build_ecad_merge_suggestions(m_mesh, m_session.m_eda_mesh_data, m_data.elements,
                                       stage.element_records(), m_data.pair_distances);
      // The list goes in by non-const reference so that the decisions come back in it. feedback is
      // called untested and must hold a callable whenever there is board data. Cancelling
      // meanwhile drops the whole result.
      feedback(suggestions, m_observer);
      if (finished()) return false;
      apply_ecad_merge_suggestions(suggestions, m_data);
    }
    m_session.set_conductive_element_data(std::move(m_data));
    return true;
  }

 private:
  bool finished() const { return m_observer.is_finished(); }

  void mark_conductive_faces() {
    for (KestGeometry::kest_Face& f : m_mesh.m_faces) f.partner_key = f.attribute == 0 ? -2 : -1;
  }

  // Per part with a placed instance left: whether a conductor is one connected body and
  // whether every face carries the part's value.
  bool classify_parts() {
    m_single_body.assign(m_mesh.m_parts.size(), false);
    m_uniform.assign(m_mesh.m_parts.size(), false);
    for (std::size_t i = 0; i < m_mesh.m_parts.size(); ++i) {
      if (finished()) return false;
      if (m_mesh.are_all_part_components_excluded(static_cast<int>(i))) continue;
      const KestPart& part = m_mesh.m_parts[i];
      if (part.tag == 0) m_single_body[i] = part.is_single_connected_body();
      bool uniform = true;
      for (const DequeFace& f : part.mesh.m_faces) {
        // With a part value of 5, a face holding -1 resolves to 5 and agrees, while a face holding
        // 0 makes the part non-uniform, so that collect_elements() searches it for conductive
        // regions.
        if (material_value(f.attribute, part.tag) != part.tag) {
          uniform = false;
          break;
        }
      }
      m_uniform[i] = uniform;
    }
    return true;
  }

  const KestPart* part_of(int component) const {
    const int p = m_mesh.m_components[static_cast<std::size_t>(component)].part_index;
    return has_index(m_mesh.m_parts, p) ? &m_mesh.m_parts[static_cast<std::size_t>(p)] : nullptr;
  }

  bool included(int component) const {
    return !m_mesh.is_component_excluded(component) && part_of(component) != nullptr;
  }

  // The combined-mesh surfaces of each included component by local surface, or in one set
  // for a part with replaceable geometry.
  bool register_surfaces() {
    m_registered.assign(m_mesh.m_components.size(), {});
    for (std::size_t j = 0; j < m_mesh.m_components.size(); ++j) {
      if (finished()) return false;
      if (!included(static_cast<int>(j))) continue;
      const KestPart& part = *part_of(static_cast<int>(j));
      // Components that are not included keep an empty list, which the loop below takes as the
      // sign to skip them. That is why part_of() can be dereferenced there without a null test.
      m_registered[j].resize(part.has_replaceable_geometry() ? 1 : part.mesh.m_surfaces.size());
    }
    for (const KestGeometry::BrepSurfaceData& s : m_mesh.m_surfaces) {
      if (finished()) return false;
      if (!has_index(m_registered, s.component)) continue;
      std::vector<std::set<int>>& sets = m_registered[static_cast<std::size_t>(s.component)];
      if (sets.empty()) continue;
      if (part_of(s.component)->has_replaceable_geometry()) {
        // All surfaces of such a component land in slot 0, so in flood() only local surface 0
        // brings in mesh faces, and it draws on those of the whole component.
        sets[0].insert(s.index);
      } else if (has_index(sets, s.local_index)) {
        sets[static_cast<std::size_t>(s.local_index)].insert(s.index);
      }
    }
    return true;
  }

  void add_element(std::set<int>&& faces, std::set<int>&& surfaces, EcadElementRecord&& origin,
                   EcadElementMerger& stage) {
    // The index is the size before the append: with four elements present, the new one is number
    // 4. Faces are marked first because the set is moved away in the next step, and the record is
    // added so that both lists stay in step.
    const int index = static_cast<int>(m_data.elements.size());
    for (int f : faces) m_mesh.m_faces[static_cast<std::size_t>(f)].partner_key = index;
    m_data.elements.emplace_back(std::move(faces), std::move(surfaces));
    stage.add_element_record(std::move(origin));
  }

  bool collect_elements(EcadElementMerger& stage) {
    for (std::size_t k = 0; k < m_mesh.m_components.size(); ++k) {
      if (finished()) return false;
      const int j = static_cast<int>(k);
      if (!included(j)) continue;
      const KestPart& part = *part_of(j);
      const auto t = static_cast<std::size_t>(m_mesh.m_components[k].part_index);
      EcadElementRecord origin = origin_of(part, j);
      // A positive value held by every face leaves nothing conductive to find. Positive parts with
      // mixed faces, and conductors that are not one body, go on to flood().
      if (part.tag > 0) {
        if (m_uniform[t]) continue;
      } else if (part.tag == 0 && m_single_body[t]) {
        if (!m_mesh.m_components[k].related_ids.empty())
          take_whole_component(j, part, std::move(origin), stage);
        continue;
      }
      if (!flood(j, part, origin, stage)) return false;
    }
    return true;
  }

  // A conductor of one body: one element of all its conductive faces and surfaces.
  void take_whole_component(int j, const KestPart& part, EcadElementRecord&& origin,
                            EcadElementMerger& stage) {
    const KestGeometry::KestComponent& component = m_mesh.m_components[static_cast<std::size_t>(j)];
    std::set<int> faces;
    for (int f : component.related_ids) {
      if (has_index(m_mesh.m_faces, f) &&
          m_mesh.m_faces[static_cast<std::size_t>(f)].attribute <= 0) {
        faces.insert(f);
      }
    }
    if (faces.empty()) return;
    std::set<int> surfaces;
    // Position k means the same surface in the part's list and in surface_ids, so the walk ends
    // with the shorter of the two.
    for (std::size_t k = 0; k < part.mesh.m_surfaces.size() && k < component.surface_ids.size();
         ++k) {
      if (material_value(part.mesh.m_surfaces[k].attribute, part.tag) <= 0) {
        surfaces.insert(component.surface_ids[k]);
      }
    }
    add_element(std::move(faces), std::move(surfaces), std::move(origin), stage);
  }

  // One element per region of conductive surfaces reached from a conductive surface of the
  // part over shared edges; on a board the region keeps to one board net.
  bool flood(int j, const KestPart& part, const EcadElementRecord& origin,
             EcadElementMerger& stage) {
    // Walks the part's own faces depth first, in local surface numbers, and translates to the
    // combined mesh through registered for faces and surface_ids for surfaces. The origin is
    // copied, not moved, because one component can give several elements.
    const KestGeometry::DequeMesh& pm = part.mesh;
    const int value = part.tag;
    const KestGeometry::KestComponent& component = m_mesh.m_components[static_cast<std::size_t>(j)];
    const std::vector<std::set<int>>& registered = m_registered[static_cast<std::size_t>(j)];
    std::vector<std::vector<const DequeFace*>> on_surface(pm.m_surfaces.size());
    for (const DequeFace& f : pm.m_faces) {
      if (has_index(on_surface, f.surface))
        on_surface[static_cast<std::size_t>(f.surface)].push_back(&f);
    }
    const auto net_of = [&pm](const DequeFace& f) {
      return has_index(pm.m_surfaces, f.surface)
                 ? pm.m_surfaces[static_cast<std::size_t>(f.surface)].net
                 : -1;
    };
    std::vector<bool> visited(pm.m_surfaces.size(), false);
    for (std::size_t k = 0; k < pm.m_surfaces.size(); ++k) {
      const int own = pm.m_surfaces[k].attribute;
      // With a part value of 5, a surface holding -1 resolves to 5 and is no start, while one
      // holding 0 is. With a part value of 0, a surface holding -1 resolves to 0 and can start a
      // region.
      if (visited[k] || material_value(own, value) > 0 || (value > 0 && own == -1)) continue;
      std::set<int> faces;
      std::set<int> surfaces;
      // Every face of the surface is a start, so its faces are walked together even where no
      // shared edge links them. The seen set keeps a face from being pushed twice, which is what
      // ends the walk.
      std::set<const DequeFace*> seen(on_surface[k].begin(), on_surface[k].end());
      std::vector<const DequeFace*> stack(on_surface[k].begin(), on_surface[k].end());
      const int net = pm.m_surfaces[k].net;
      while (!stack.empty()) {
        if (finished()) return false;
        const DequeFace& face = *stack.back();
        stack.pop_back();
        const int face_value = material_value(face.attribute, value);
        // In a part with a positive value the region ends at any face that does not resolve to 0:
        // it is dropped without being recorded or crossed.
        if (value > 0 && face_value != 0) continue;
        const int a = face.surface;
        // Tested before the mark is set further down, so the mesh faces of a surface are collected
        // with its first accepted face and not again, neither in this region nor in a later one.
        if (has_index(visited, a) && !visited[static_cast<std::size_t>(a)]) {
          if (has_index(registered, a)) {
            for (int g : registered[static_cast<std::size_t>(a)]) {
              const KestGeometry::BrepSurfaceData& s =
                  m_mesh.m_surfaces[static_cast<std::size_t>(g)];
              if (material_value(s.attribute, value) <= 0)
                faces.insert(s.faces.begin(), s.faces.end());
            }
          }
        }
        if (face_value == 0 && has_index(component.surface_ids, a)) {
          surfaces.insert(component.surface_ids[static_cast<std::size_t>(a)]);
        }
        if (has_index(visited, a)) visited[static_cast<std::size_t>(a)] = true;
        const auto cross = [&](const DequeHalfedge& h) {
          if (h.twin == nullptr || h.twin->face == nullptr) return;
          const DequeFace* next = h.twin->face;
          if (seen.count(next) != 0) return;
          // Holds for ECAD components as well as boards. If the region started on net 4, a
          // neighbour on net 5 is refused and left for a region started from its own surface.
          if (origin.kind != EcadElementKind::Other && net_of(*next) != net) return;
          seen.insert(next);
          stack.push_back(next);
        };
        KestGeometry::walk_loop(face.first, DequeFace::kLoopWalkCap, cross);
        // Without the inner loops, a neighbour that meets this face only along the edge of a hole
        // could end up in a separate element.
        for (const DequeHalfedge* start : face.inner_loops) {
          KestGeometry::walk_loop(start, DequeFace::kLoopWalkCap, cross);
        }
      }
      if (!surfaces.empty()) {
        EcadElementRecord copy = origin;
        add_element(std::move(faces), std::move(surfaces), std::move(copy), stage);
      }
    }
    return true;
  }

  // Each special electric edge joins the element of its surface, or becomes one of its own.
  bool attach_special_edges(EcadElementMerger& stage, std::map<int, int>& edge_elements) {
    // Elements made here hold no surfaces, so the lookup stays valid throughout.
    std::map<int, int> element_of_surface;
    for (std::size_t i = 0; i < m_data.elements.size(); ++i) {
      for (int g : m_data.elements[i].global_breps())
        element_of_surface.emplace(g, static_cast<int>(i));
    }
    const auto holding = [&](int g) {
      const auto it = element_of_surface.find(g);
      return it == element_of_surface.end() ? -1 : it->second;
    };
    for (const KestGeometry::SpecialElectricEdge& edge : m_mesh.m_special_electric_edges) {
      if (finished()) return false;
      int element = -1;
      bool board = false;
      if (has_index(m_mesh.m_components, edge.component_index)) {
        const KestGeometry::KestComponent& component =
            m_mesh.m_components[static_cast<std::size_t>(edge.component_index)];
        const KestPart* part = part_of(edge.component_index);
        board = part != nullptr && part->is_ecad();
        // A tag of -1 names no particular surface: the first surface of the component that an
        // element holds decides. Any other tag is a position in surface_ids, and one out of range
        // leaves the edge without a holder.
        if (edge.surface_tag == -1) {
          for (int g : component.surface_ids) {
            element = holding(g);
            if (element != -1) break;
          }
        } else if (has_index(component.surface_ids, edge.surface_tag)) {
          element = holding(component.surface_ids[static_cast<std::size_t>(edge.surface_tag)]);
        }
      }
      if (element != -1) {
        edge_elements[edge.halfedge_id] = element;
        m_data.elements[static_cast<std::size_t>(element)].add_electric_edge(edge.halfedge_id);
        continue;
      }
      // The size is read before the append, so it is the new element's own index. The record added
      // below keeps the merger's list in step with the elements.
      edge_elements[edge.halfedge_id] = static_cast<int>(m_data.elements.size());
      m_data.elements.emplace_back().add_electric_edge(edge.halfedge_id);
      stage.add_element_record({board ? EcadElementKind::Board : EcadElementKind::Other, {}});
    }
    return true;
  }

  void write_face_element_indices() {
    for (std::size_t i = 0; i < m_data.elements.size(); ++i) {
      for (int f : m_data.elements[i].faces()) {
        if (has_index(m_mesh.m_faces, f))
          m_mesh.m_faces[static_cast<std::size_t>(f)].partner_key = static_cast<int>(i);
      }
    }
  }

  Session& m_session;
  KestMesh& m_mesh;
  KestUtil::ProgressObserver& m_observer;
  ConductiveElementData m_data;
  std::vector<bool> m_single_body;
  std::vector<bool> m_uniform;
  // Indexed by component, then by local surface; holds surface indices of the combined mesh.
  std::vector<std::vector<std::set<int>>> m_registered;
};

}  // namespace

bool build_conductive_element_data(Session& session, const EcadMergeFeedback& feedback,
                                   KestUtil::ProgressObserver& observer,
                                   const std::function<void()>& await_scene) {
  return ElementBuilder(session, observer).run(feedback, await_scene);
}

}  // namespace QuorlitexCore::Meta

// The driver of body contact detection, its face phase and the loop orientation check.

#include "KestGeometry/src/BodyContact/BodyContactDetection.h"

#include <exception>
#include <memory>
#include <string>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/BodyContact/FacePairImprint.h"
#include "KestGeometry/src/BodyContact/OuterLoopCache.h"
#include "KestGeometry/src/BodyContact/PlanarFaceQueue.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/src/Core/KestMeshRecords.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace KestGeometry {

namespace {

void log_stop(const std::wstring& reason) {
  if (KestUtil::Logger* logger = KestUtil::get_logger()) {
    logger->log_error(L"KestGeometry", L"Body contact detection stopped: " + reason);
  }
}

// Both faces insulating and not exempt: the contact stays as two partner faces.
bool keeps_partner_faces(const DequeFace& f, const DequeFace& g, const ContactPairTable& table) {
  return f.attribute != 0 && g.attribute != 0 && !table.is_exempt(f, g);
}

void relate_components(std::vector<KestComponent>& components, int a, int b) {
  components.at(static_cast<std::size_t>(a)).related_components.insert(b);
  components.at(static_cast<std::size_t>(b)).related_components.insert(a);
}

}  // namespace

bool is_loop_orientation_reversed(DequeFace& face, DequeMesh& mesh, OuterLoopCache* kept_loops) {
  if (face.first == nullptr) return false;
  const Vec3 n = kept_loops != nullptr ? kept_loops->outer_loop(face).normal : loop_normal(*face.first);
  if (Vec3::dot(n, face.normal) >= 0.0) return false;
  // Moving the face to another surface leaves its loops and vertices as they are.
  face.detach_to_free_form_surface(mesh);
  return true;
}

int detect_planar_face_contacts(DequeMesh& mesh, SeamEdgeSet& seams, CancelFlag cancel,
                                const ContactPairTable& table,
                                const NonContactPairs& separated,
                                std::vector<KestComponent>* components,
                                PlanarContactChecks* checks) {
  PlanarFaceQueue queue(mesh);
  std::set<int> rejected;  // faces whose loops proved unusable, for the whole phase
  LoopCrossingCache crossings;
  crossings.log_touches = true;  // the loop below edits the mesh through the imprints only
  // The same candidates come up for many faces: their outer loops are measured once per change.
  if (checks == nullptr || checks->keep_outer_loops) {
    crossings.outer_loops = std::make_unique<OuterLoopCache>(crossings.edits);
    crossings.outer_loops->checking = checks != nullptr && checks->check_kept_loops;
  }
  OuterLoopCache* kept_loops = crossings.outer_loops.get();
  struct Report {
    PlanarContactChecks* checks;
    const OuterLoopCache* loops;
    ~Report() {
      if (checks == nullptr || loops == nullptr) return;
      checks->kept = loops->kept;
      checks->measured = loops->measured;
      checks->differences = loops->differences;
    }
  } report{checks, kept_loops};
  if (!queue.has_faces()) return 0;
  for (;;) {
    if (is_cancelled(cancel)) return 2;
    const PlanarFaceQueue::PoppedFace popped = queue.pop();
    DequeFace* f = popped.face;
    if (f != nullptr && !popped.candidates.empty() &&
        !is_loop_orientation_reversed(*f, mesh, kept_loops)) {
      // Once f is deleted (an imprint split it) no later candidate passes faces_may_touch:
      // the rest of the list would change nothing. Only the mesh edits below can delete it.
      bool f_deleted = mesh.is_face_id_deleted(f->id);
      for (const int c : popped.candidates) {
        if (f_deleted) break;
        DequeFace* g = mesh.face_at(c);
        if (g == nullptr || !faces_may_touch(*f, *g, mesh, separated) ||
            queue.is_processed(f->id, c)) {
          continue;
        }
        if (is_loop_orientation_reversed(*g, mesh, kept_loops)) {
          f_deleted = mesh.is_face_id_deleted(f->id);
          continue;
        }
        const int count_before = static_cast<int>(mesh.m_faces.size());
        const FacePairAnswer answer =
            imprint_face_pair(*f, *g, keeps_partner_faces(*f, *g, table), mesh, seams, rejected,
                              &crossings);
        if (!answer.ok) {
          mesh.m_excluded_face_pairs[f->id].insert(c);
          return 1;
        }
        if (answer.touching && components != nullptr) {
          relate_components(*components, f->component, g->component);
        }
        queue.record_split(f->id, c, count_before, static_cast<int>(mesh.m_faces.size()));
        f_deleted = mesh.is_face_id_deleted(f->id);
      }
    }
    if (!queue.has_faces()) return 0;
  }
}

int detect_body_contacts(CancelFlag cancel, DequeMesh& combined, const ContactPairTable& table,
                         const NonContactPairs& separated,
                         std::vector<KestComponent>* components) {
  try {
    SeamEdgeSet seams(combined);
    if (const int rc = detect_cylinder_contacts(combined, seams, cancel, table, separated);
        rc != 0) {
      return rc;
    }
    if (const int rc =
            detect_planar_face_contacts(combined, seams, cancel, table, separated, components);
        rc != 0) {
      return rc;
    }
    finish_seams(seams);
    return 0;
  } catch (const std::exception& e) {
    // The caller discards the combined mesh; the worker thread goes on.
    log_stop(KestUtil::utf8_to_wide(e.what()));
  } catch (...) {
    log_stop(L"unknown error");
  }
  return 2;
}

}  // namespace KestGeometry

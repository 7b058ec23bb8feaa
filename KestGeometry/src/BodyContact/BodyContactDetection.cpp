// The driver of body contact detection, its face phase and the loop orientation check.

#include "KestGeometry/src/BodyContact/BodyContactDetection.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <string>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/BodyContact/FacePairImprint.h"
#include "KestGeometry/src/BodyContact/FacingCandidates.h"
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
  std::unique_ptr<FacingCandidates> facing;
  if (kept_loops != nullptr && (checks == nullptr || checks->file_candidates)) {
    facing = std::make_unique<FacingCandidates>(mesh, queue, crossings);
  }
  const std::size_t file_from = checks != nullptr ? checks->file_from : 64;
  const bool check_passed_over = checks != nullptr && checks->check_passed_over;
  std::uint64_t visits = 0, passed_over = 0, passed_wrongly = 0;
  struct Report {
    PlanarContactChecks* checks;
    const OuterLoopCache* loops;
    const std::uint64_t* visits;
    const std::uint64_t* passed_over;
    const std::uint64_t* passed_wrongly;
    ~Report() {
      if (checks == nullptr) return;
      checks->visits = *visits;
      checks->passed_over = *passed_over;
      checks->passed_wrongly = *passed_wrongly;
      if (loops == nullptr) return;
      checks->kept = loops->kept;
      checks->measured = loops->measured;
      checks->differences = loops->differences;
    }
  } report{checks, kept_loops, &visits, &passed_over, &passed_wrongly};
  if (!queue.has_faces()) return 0;
  std::vector<int> candidates;
  std::vector<int> fresh;
  for (;;) {
    if (is_cancelled(cancel)) return 2;
    PlanarFaceQueue::PoppedFace popped = queue.pop(facing != nullptr);
    DequeFace* f = popped.face;
    const std::set<int>* bucket =
        popped.bucket >= 0 ? &queue.bucket_faces(popped.bucket) : nullptr;
    const bool any = bucket != nullptr ? !bucket->empty() : !popped.candidates.empty();
    if (f != nullptr && any && !is_loop_orientation_reversed(*f, mesh, kept_loops)) {
      // Once f is deleted (an imprint split it) no later candidate passes faces_may_touch:
      // the rest of the list would change nothing. Only the mesh edits below can delete it.
      bool f_deleted = mesh.is_face_id_deleted(f->id);
      // Meets candidate c as the search does; false on a conflict. `changed`: the meeting
      // did more than count a call.
      auto meet = [&](int c, bool& changed) {
        changed = false;
        ++visits;
        DequeFace* g = mesh.face_at(c);
        if (g == nullptr || !faces_may_touch(*f, *g, mesh, separated) ||
            queue.is_processed(f->id, c)) {
          return true;
        }
        if (is_loop_orientation_reversed(*g, mesh, kept_loops)) {
          changed = true;
          if (facing != nullptr) facing->renew(c);
          f_deleted = mesh.is_face_id_deleted(f->id);
          return true;
        }
        const std::size_t edits_before = crossings.edits.boxes().size();
        const int count_before = static_cast<int>(mesh.m_faces.size());
        const FacePairAnswer answer =
            imprint_face_pair(*f, *g, keeps_partner_faces(*f, *g, table), mesh, seams, rejected,
                              &crossings);
        if (!answer.ok) {
          mesh.m_excluded_face_pairs[f->id].insert(c);
          return false;
        }
        if (answer.touching && components != nullptr) {
          relate_components(*components, f->component, g->component);
        }
        queue.record_split(f->id, c, count_before, static_cast<int>(mesh.m_faces.size()));
        f_deleted = mesh.is_face_id_deleted(f->id);
        // Every call that goes beyond counting logs where it may have edited.
        if (kept_loops == nullptr || crossings.edits.boxes().size() != edits_before) {
          changed = true;
          if (facing != nullptr) facing->renew(c);
        }
        return true;
      };
      // The candidates are the faces the bucket held when f was popped: below this id.
      const int limit = static_cast<int>(mesh.m_faces.size());
      // A candidate far off counts a call and nothing else, and is passed over, as long as
      // f keeps no loops, no kept loops are pending, and f leaves no entry of its own
      // meetings that a later search could read.
      auto may_pass_over = [&]() {
        return crossings.loop_state == nullptr && crossings.calls >= crossings.keep_again_at &&
               f->inner_loops.size() < LoopCrossingCache::kKeptLoops;
      };
      const bool filing = facing != nullptr && bucket != nullptr && popped.left_buckets &&
                          bucket->size() >= file_from;
      if (!filing) {
        if (bucket != nullptr) popped.candidates.assign(bucket->begin(), bucket->end());
        bool changed = false;
        for (const int c : popped.candidates) {
          if (f_deleted) break;
          if (!meet(c, changed)) return 1;
        }
      } else {
        // The bucket's faces in ascending order: one after another while f may not pass any
        // over, else the near ones, looked up again after every meeting that changed something.
        std::set<int>::const_iterator next = bucket->begin();
        // With checking, every candidate passed over before c is tested as at its turn.
        auto pass_over_until = [&](int c) {
          if (!check_passed_over) return;
          for (; next != bucket->end() && *next < c; ++next) {
            DequeFace* g = mesh.face_at(*next);
            ++passed_over;
            if (g == nullptr || !faces_may_touch(*f, *g, mesh, separated) ||
                queue.is_processed(f->id, *next)) {
              continue;
            }
            const bool reversed =
                g->first != nullptr &&
                !(Vec3::dot(kept_loops->outer_loop(*g).normal, g->normal) >= 0.0);
            if (reversed || !may_pass_over() || !imprint_counts_only(*f, *g, mesh, crossings)) {
              ++passed_wrongly;
            }
          }
          if (next != bucket->end() && *next == c) ++next;
        };
        int last = -1;  // the latest face met
        std::size_t at = 0;
        std::size_t looked_up = 0;
        bool listed = false;
        // The faces near f after the latest met, when f may pass the others over.
        auto list_near = [&]() {
          if (!may_pass_over() || looked_up > bucket->size()) return false;
          const OuterLoopCache::Loop& a = kept_loops->outer_loop(*f);
          if (!a.any) return false;
          const BrepSurfaceData* sf = mesh.surface_of(f);
          facing->near(popped.bucket, a.low, a.high, sf != nullptr ? sf->axis : f->normal, limit,
                       fresh);
          looked_up += fresh.size();
          if (!listed) {
            candidates.assign(std::upper_bound(fresh.begin(), fresh.end(), last), fresh.end());
          } else {
            std::vector<int> merged;
            merged.reserve(candidates.size() - at + fresh.size());
            std::set_union(candidates.begin() + static_cast<std::ptrdiff_t>(at), candidates.end(),
                           std::upper_bound(fresh.begin(), fresh.end(), last), fresh.end(),
                           std::back_inserter(merged));
            candidates = std::move(merged);
          }
          at = 0;
          return true;
        };
        listed = list_near();
        while (!f_deleted) {
          int c = -1;
          if (listed) {
            if (at == candidates.size()) break;
            c = candidates[at++];
          } else {
            const auto it = bucket->upper_bound(last);
            if (it == bucket->end() || *it >= limit) break;
            c = *it;
          }
          pass_over_until(c);
          bool changed = false;
          if (!meet(c, changed)) return 1;
          last = c;
          if (f_deleted) break;
          if (listed && !changed) continue;
          listed = list_near();
        }
        if (listed && !f_deleted) pass_over_until(limit);
      }
    }
    if (f != nullptr && !popped.left_buckets && facing != nullptr) facing->renew(f->id);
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

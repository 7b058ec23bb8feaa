/*
 * Runs a repair module over a list of boundary loops and erases the loops it closes, along with
 * those that have nothing left in them. One driver works on loop pointers through close_loop, the
 * other on loop values through accepts_loop and then repair_loop. Both return by how much the list
 * shrank, so dropped empty loops count as well.
 */
#include <iostream>

#include "KestGeometry/src/NewRepairing/RepairModules.h"

namespace KestGeometry {

int ISingleBoundaryLoopRepairModul::process_loop_list(std::vector<BoundaryLoop*>& loops) {
  const std::size_t n0 = loops.size();
  std::size_t a = 0;
  while (a < loops.size()) {
    BoundaryLoop* loop = loops[a];
    const std::size_t live = loop != nullptr ? loop->live_count() : 0;
    // A single half-edge has no partner to be closed with, so the loop stays in the list
    // untouched.
    if (live == 1) {
      ++a;
      continue;
    }
    if (live == 0) {
      loops.erase(loops.begin() + static_cast<std::ptrdiff_t>(a));
      continue;
    }
    // A fresh module for each loop keeps state such as turn positions from leaking into the next
    // one.
    const std::unique_ptr<ISingleBoundaryLoopRepairModul> module = clone();
    if (module->close_loop(*loop)) {
      loops.erase(loops.begin() + static_cast<std::ptrdiff_t>(a));
    } else {
      ++a;
    }
    // The carriage return lets the next count overwrite this one, and the blanks cover digits left
    // from a longer number.
    std::cout << "Loops to process: " << static_cast<unsigned long long>(loops.size())
              << "           \r";
  }
  return static_cast<int>(n0 - loops.size());
}

int ISingleBoundaryLoopRepairModul::process_loops(MeshRepairContext& repair_mesh,
                                                  std::vector<BoundaryLoop>& loops) {
  const std::size_t n0 = loops.size();
  std::size_t f = 0;
  while (f < loops.size()) {
    BoundaryLoop& loop = loops[f];
    // The repair of an earlier loop may have changed this one, so it is brought up to date before
    // its size is judged.
    loop.refresh();
    if (loop.entries.empty()) {
      loops.erase(loops.begin() + static_cast<std::ptrdiff_t>(f));
      continue;
    }
    if (loop.entries.size() == 1) {
      ++f;
      continue;
    }
    const std::unique_ptr<ISingleBoundaryLoopRepairModul> module = clone();
    // Both calls must go to the same object and in this order: stitching stores its turn positions
    // in accepts_loop and reads them in repair_loop.
    if (module->accepts_loop(loop) && module->repair_loop(repair_mesh, loop)) {
      loops.erase(loops.begin() + static_cast<std::ptrdiff_t>(f));
      continue;
    }
    ++f;
  }
  return static_cast<int>(n0 - loops.size());
}

std::unique_ptr<ISingleBoundaryLoopRepairModul> BoundaryLoopRepairStiching::clone() const {
  return std::make_unique<BoundaryLoopRepairStiching>();
}

std::unique_ptr<ISingleBoundaryLoopRepairModul> BoundaryLoopRepairHoleFilling::clone() const {
  return std::make_unique<BoundaryLoopRepairHoleFilling>();
}

// With this answer process_loop_list keeps every loop that has two or more live half-edges.
bool BoundaryLoopRepairHoleFilling::close_loop(BoundaryLoop&) { return false; }

bool BoundaryLoopRepairHoleFilling::accepts_loop(BoundaryLoop& loop) {
  return loop.entries.size() >= 3 && loop.entries.size() <= 4999;
}

int BoundaryLoopMatcher::process_loop_list(std::vector<BoundaryLoop*>&) { return 0; }

}  // namespace KestGeometry

// A four-layer board of realistic make-up, generated as an ODB++ job and taken through the
// program's road: the import (job reading, board loader and builder, mesh initialization and
// adding the board to a session), "Apply Meta Data", the nets applied with the default
// configuration, then clearance and creepage at 10 mm for one pair (GND to 12V, all sources)
// and for all pairs of a net group of ten nets.
//
// The full board is 152 x 80 mm: 20 x 10 cells of 7.6 x 8 mm, an eight-pin part with a body on
// top in every cell and one on the bottom in every second cell (300 parts), pads with fine
// traces to their vias (r450 pads on the outer layers, 0.2 mm drills), eight routing traces in
// every channel between the cell columns on both outer layers, a GND plane on layer 2 and a
// power plane on layer 3 split into 12V, 5V and 3V3, with thermal reliefs where a via joins the
// plane and clearances where it passes; 250 nets and about 17,000 features. The size is given
// in quarters of the full board's area (the width grows): QUORLITEX_BENCH_BOARD_SIZES="2,4,8"
// (half, full, double; the default) or "1" for a quick round.
//
// Each size runs once; the computations in QUORLITEX_BENCH_ROUNDS rounds (3 unless set), the
// median and the fastest round printed. QUORLITEX_BENCH_THREADS (4 unless set) is the thread
// count of the computations. Every step prints its time and the peak memory it adds (the
// process's high-water mark reset before the step). The thousand-box plate's creepage (1,000
// unit boxes on one plate) runs in the same process with the same thread count: the time per
// insulating triangle of each board computation is printed beside the plate's. The results of
// each computation are printed as a digest of their stored form (paths, points, distances), to
// compare two builds; a later round whose stored form differs from the first round's says at
// which byte and path record. The combined mesh after meta apply likewise. QUORLITEX_BENCH_STEPS=meta
// stops each size after meta apply, QUORLITEX_BENCH_STEPS=pair after the one pair,
// QUORLITEX_BENCH_STEPS=import after the import. QUORLITEX_BENCH_IMPORT_ROUNDS (1 unless set)
// repeats the import of each size: the median and the fastest round are printed, the peak is the
// highest of the rounds, and the last round's board goes on. QUORLITEX_BENCH_META_ROUNDS (1 unless
// set) repeats meta apply, each round after the first on the board imported afresh (not timed).

#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestECAD/src/Board/OdbLoaderResult.h"
#include "KestECAD/src/OdbImport/OdbImportDialogs.h"
#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/IO/ResultsBlock.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Meta/MetaController.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexCore/tests/CombinedSessionFixture.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBImporterImpl.h"
#include "bench/OdbImportStandIns.h"
#include "bench/PeakMemory.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/fileformats/Unzipper.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace fs = std::filesystem;

namespace {

using namespace bench_odb;

// Warnings and errors on standard error; with timing also the clearance engine's timing and
// memory channels.
// QUORLITEX_BENCH_TIMING=2 adds the clearance engine's lines per generation.
std::unique_ptr<KestUtil::Logger> make_logger(const char* timing) {
  using S = KestUtil::Logger::Severity;
  std::set<std::wstring> channels{L"Quorlitex", L"KestECAD", L"QuorlitexCore_IO", L"ClearanceTiming", L"ClearanceMemory"};
  if (timing != nullptr && std::string(timing) == "2") channels.insert(L"ClearanceTimingIntermediate");
  return std::make_unique<StderrLogger>(
      timing != nullptr ? std::set<S>{S::Debug, S::Warning, S::Error} : std::set<S>{S::Warning, S::Error}, channels);
}

using QuorlitexCore::Session;

constexpr double kCellWidth = 7.6;
constexpr double kCellDepth = 8.0;
constexpr int kRows = 10;
constexpr int kSignalNets = 246;
constexpr double kRequired = 10.0;

// --- the job ---
struct Job {
  int cols = 0;
  double width = 0.0;
  int features = 0;
};

std::string fmt(const char* f, double a, double b) {
  char line[96];
  std::snprintf(line, sizeof line, f, a, b);
  return line;
}

void write_file(const fs::path& root, const std::string& relative, const std::string& text) {
  const fs::path target = root.string() + relative;
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string matrix_layer(int row, const char* type, const char* name) {
  return "LAYER {\nROW=" + std::to_string(row) + "\nCONTEXT=BOARD\nTYPE=" + type + "\nNAME=" + name +
         "\nPOLARITY=POSITIVE\n}\n";
}

// Net names: GND, the three supplies, then the signals.
std::string net_name(int n) {
  static const char* const fixed[] = {"GND", "12V", "5V", "3V3"};
  return n < 4 ? fixed[n] : "S" + std::to_string(n - 4);
}

// Features of one layer with the net of each (-1: none).
struct LayerText {
  std::string text;
  std::vector<int> nets;
  void add(const std::string& line, int net) {
    text += line;
    nets.push_back(net);
  }
};

Job write_job(const fs::path& root, int quarters) {
  Job job;
  job.cols = std::max(2, 5 * quarters);
  job.width = job.cols * kCellWidth;
  const double W = job.width, H = kRows * kCellDepth;
  const int split1 = job.cols / 3, split2 = 2 * job.cols / 3;
  auto supply_of = [&](int col) { return col < split1 ? 1 : col < split2 ? 2 : 3; };

  write_file(root, "/misc/info", "ODB_VERSION_MAJOR=8\nODB_VERSION_MINOR=1\nJOB_NAME=board\nUNITS=MM\n");
  write_file(root, "/misc/attrlist", "UNITS=MM\n.board_thickness=1.6\n");
  std::string matrix = "STEP {\nCOL=1\nNAME=pcb\n}\n";
  matrix += matrix_layer(1, "COMPONENT", "comp_+_top");
  const char* const signals[] = {"l1", "l2", "l3", "l4"};
  for (int k = 0; k < 4; ++k) matrix += matrix_layer(2 + k, "SIGNAL", signals[k]);
  matrix += "LAYER {\nROW=6\nCONTEXT=BOARD\nTYPE=DRILL\nNAME=drill\nPOLARITY=POSITIVE\nSTART_NAME=l1\nEND_NAME=l4\n}\n";
  matrix += matrix_layer(7, "COMPONENT", "comp_+_bot");
  write_file(root, "/matrix/matrix", matrix);
  write_file(root, "/steps/pcb/stephdr", "UNITS=MM\nX_ORIGIN=0\nY_ORIGIN=0\n");
  write_file(root, "/steps/pcb/profile",
             "UNITS=MM\nS P 0\nOB 0 0 I\n" + fmt("OS 0 %.3f\n", H, 0) + fmt("OS %.3f %.3f\n", W, H) +
                 fmt("OS %.3f 0\nOS 0 0\nOE\nSE\n", W, 0));

  // Symbols: 0 pad, 1 via pad, 2 trace, 3 clearance, 4 thermal relief.
  const std::string symbols = "UNITS=MM\n$0 rect500x800\n$1 r450\n$2 r200\n$3 r800\n$4 ths900x550x45x4x200\n";
  LayerText layer[4];
  for (LayerText& l : layer) l.text = symbols;
  // Planes first: GND over the board, the supplies side by side, split in the channels.
  layer[1].add(fmt("S P 0\nOB 0.5 0.5 I\nOS 0.5 %.3f\n", H - 0.5, 0) + fmt("OS %.3f %.3f\n", W - 0.5, H - 0.5) +
                   fmt("OS %.3f 0.5\nOS 0.5 0.5\nOE\nSE\n", W - 0.5, 0),
               0);
  const double splits[4] = {0.5, split1 * kCellWidth, split2 * kCellWidth, W - 0.5};
  for (int s = 0; s < 3; ++s) {
    const double x0 = s == 0 ? splits[0] : splits[s] + 0.3;
    const double x1 = s == 2 ? splits[3] : splits[s + 1] - 0.3;
    layer[2].add(fmt("S P 0\nOB %.3f 0.5 I\n", x0, 0) + fmt("OS %.3f %.3f\n", x0, H - 0.5) +
                     fmt("OS %.3f %.3f\n", x1, H - 0.5) + fmt("OS %.3f 0.5\n", x1, 0) +
                     fmt("OS %.3f 0.5\nOE\nSE\n", x0, 0),
                 1 + s);
  }

  std::string drills = "UNITS=MM\n$0 r200\n";
  std::vector<int> via_nets;
  std::string top = "UNITS=MM\n@0 .comp_height\n", bottom = top;
  int parts = 0, signal = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < job.cols; ++col) {
      const double ox = col * kCellWidth, oy = row * kCellDepth;
      for (const bool on_top : {true, false}) {
        if (!on_top && (row + col) % 2 != 0) continue;
        LayerText& copper = layer[on_top ? 0 : 3];
        const double rows[2] = {oy + (on_top ? 5.0 : 1.4), oy + (on_top ? 6.6 : 3.0)};
        const double vias[2] = {oy + (on_top ? 4.3 : 0.5), oy + (on_top ? 7.5 : 3.7)};
        for (int pin = 0; pin < 8; ++pin) {
          const int r = pin / 4;
          const double x = ox + 2.3 + (pin % 4);
          const int net = pin % 4 == 0 ? 0 : pin == 3 ? supply_of(col) : 4 + (signal++ % kSignalNets);
          copper.add(fmt("P %.3f %.3f 0 P 0 0\n", x, rows[r]), net);
          copper.add(fmt("L %.3f %.3f", x, rows[r]) + fmt(" %.3f %.3f 2 P 0\n", x, vias[r]), net);
          layer[0].add(fmt("P %.3f %.3f 1 P 0 0\n", x, vias[r]), net);
          layer[3].add(fmt("P %.3f %.3f 1 P 0 0\n", x, vias[r]), net);
          // The planes: a relief where the via is of the plane's net, else a clearance.
          layer[1].add(fmt("P %.3f %.3f", x, vias[r]) + (net == 0 ? " 4 N 0 0\n" : " 3 N 0 0\n"), -1);
          layer[2].add(fmt("P %.3f %.3f", x, vias[r]) + (net == supply_of(col) ? " 4 N 0 0\n" : " 3 N 0 0\n"), -1);
          drills += fmt("P %.3f %.3f 0 P 0 0\n", x, vias[r]);
          via_nets.push_back(net);
        }
        std::string& file = on_top ? top : bottom;
        file += fmt("CMP 0 %.3f %.3f 0 ", ox + 3.8, oy + (on_top ? 5.8 : 2.2)) + (on_top ? "N" : "M") + " U" +
                std::to_string(++parts) + (on_top ? " SO8;0=1.2\n" : " SO8;0=0.8\n");
      }
      // Routing traces in the channel right of the cell, on both outer layers.
      if (col + 1 == job.cols) continue;
      for (int t = 0; t < 8; ++t) {
        const double x = ox + 6.2 + 0.4 * t;
        const double y0 = std::max(0.8, oy), y1 = std::min(H - 0.8, oy + kCellDepth);
        for (const int l : {0, 3}) {
          const int net = 4 + ((col * 8 + t + l) % kSignalNets);
          layer[l].add(fmt("L %.3f %.3f", x, y0) + fmt(" %.3f %.3f 2 P 0\n", x, y1), net);
        }
      }
    }
  }

  // Nets: every copper feature of its net (LYR order: comp_+_top l1 l2 l3 l4 drill comp_+_bot).
  std::vector<std::vector<std::pair<int, int>>> members(4 + kSignalNets);
  for (int l = 0; l < 4; ++l) {
    for (std::size_t f = 0; f < layer[l].nets.size(); ++f) {
      if (layer[l].nets[f] >= 0) members[std::size_t(layer[l].nets[f])].emplace_back(1 + l, int(f));
    }
  }
  std::string eda = "HDR board\nUNITS=MM\nLYR comp_+_top l1 l2 l3 l4 drill comp_+_bot\n";
  for (std::size_t n = 0; n < members.size(); ++n) {
    eda += "NET " + net_name(int(n)) + "\nSNT TRC\n";
    for (const auto& [l, f] : members[n]) eda += "FID C " + std::to_string(l) + " " + std::to_string(f) + "\n";
    eda += "SNT VIA\n";
    for (std::size_t v = 0; v < via_nets.size(); ++v) {
      if (via_nets[v] == int(n)) eda += "FID H 5 " + std::to_string(v) + "\n";
    }
  }
  eda += "PKG SO8 1 -2 -1.2 2 1.2\nRC -1.9 -0.35 3.8 0.7\n";
  for (int pin = 0; pin < 8; ++pin) {
    const double x = -1.5 + (pin % 4), y = pin < 4 ? -0.8 : 0.8;
    eda += "PIN " + std::to_string(pin + 1) + fmt(" S %.3f %.3f 0 E S\n", x, y) +
           fmt("RC %.3f %.3f 0.5 0.8\n", x - 0.25, y - 0.4);
  }
  write_file(root, "/steps/pcb/eda/data", eda);
  for (int l = 0; l < 4; ++l) {
    write_file(root, std::string("/steps/pcb/layers/") + signals[l] + "/features", layer[l].text);
    job.features += int(layer[l].nets.size());
  }
  write_file(root, "/steps/pcb/layers/drill/features", drills);
  write_file(root, "/steps/pcb/layers/drill/tools",
             "UNITS=MM\nTHICKNESS=0\nUSER_PARAMS=\nTOOLS {\nNUM=1\nTYPE=PLATED\nTYPE2=STANDARD\n"
             "MIN_TOL=0\nMAX_TOL=0\nBIT=\nFINISH_SIZE=200\nDRILL_SIZE=200\n}\n");
  write_file(root, "/steps/pcb/layers/comp_+_top/components", top);
  write_file(root, "/steps/pcb/layers/comp_+_bot/components", bottom);
  for (const char* side : {"comp_+_top", "comp_+_bot"})
    write_file(root, std::string("/steps/pcb/layers/") + side + "/attrlist", "UNITS=MM\n");
  return job;
}

// --- figures ---
struct Figure {
  double seconds = 0.0;
  double fastest = 0.0;
  double peak_mb = 0.0;
  double per_triangle = 0.0;  // seconds per insulating triangle (computations)
  std::string digest;
};
std::map<std::string, std::map<int, Figure>>& figures() {
  static std::map<std::string, std::map<int, Figure>> f;
  return f;
}
std::map<int, double>& insulating() {
  static std::map<int, double> t;
  return t;
}
double g_plate_per_triangle = 0.0;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
double peak_added_mb(long before_kb) { return std::max(0L, status_kb("VmHWM") - before_kb) / 1024.0; }

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// Triangles of the faces no net holds: the insulating surface the creepage engine walks.
double insulating_triangles(const Session& session) {
  const KestGeometry::KestMesh& mesh = session.m_model;
  std::vector<char> conductive(mesh.m_faces.size(), 0);
  for (const auto& net : session.get_domains().front().electric_nets_const().nets())
    for (const int f : net.KestFaces()) conductive[std::size_t(f)] = 1;
  std::vector<KestGeometry::kest_Triangle> t;
  double count = 0;
  for (std::size_t f = 0; f < mesh.m_faces.size(); ++f) {
    if (conductive[f] == 0 && mesh.triangulate_compact_face(int(f), t) == 0) count += double(t.size());
  }
  return count;
}

// The paths themselves (lengths, groove widths, segment ends and their elements) in stored
// order, as a 64-bit FNV-1a digest: equal for equal paths whatever their ids and the
// context ids their details name, which the stored form's digest holds too.
std::string paths_digest(const QuorlitexCore::ComputationResults& results) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  };
  double shortest = 1e300;
  for (const QuorlitexCore::PathResult& r : results.paths) {
    const KestElectrics::ContextPath& p = r.path;
    shortest = std::min(shortest, p.length);
    add(&p.length, sizeof p.length);
    add(&p.groove_width, sizeof p.groove_width);
    for (const KestElectrics::PathSegment& s : p.segments) {
      const double d[6] = {s.start.x, s.start.y, s.start.z, s.end.x, s.end.y, s.end.z};
      add(d, sizeof d);
      add(&s.start_primitive, sizeof s.start_primitive);
      add(&s.end_primitive, sizeof s.end_primitive);
    }
  }
  char text[96];
  std::snprintf(text, sizeof text, "paths %016llx, shortest %.6f", (unsigned long long)h, shortest);
  return text;
}

// The combined mesh after meta apply: every face's loop of vertex positions, faces in order,
// as a 64-bit FNV-1a digest, to compare the meta apply of two builds.
std::string mesh_digest(const Session& session) {
  const auto& mesh = session.m_model;
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  };
  for (const auto& face : mesh.m_faces) {
    const auto* start = face.halfedge;
    const auto* e = start;
    for (std::size_t steps = 0; e != nullptr && steps < 1000000; ++steps) {
      const double d[3] = {e->origin->position.x, e->origin->position.y, e->origin->position.z};
      add(d, sizeof d);
      e = e->next;
      if (e == start) break;
    }
    add("|", 1);
  }
  // The element pairs meta apply measured, with their distances' bits.
  std::uint64_t p = 0xcbf29ce484222325ull;
  const auto add_pair = [&p](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) p = (p ^ bytes[i]) * 0x100000001b3ull;
  };
  for (const auto& [pair, distance] : session.m_conductive_element_data.pair_distances) {
    const int ids[2] = {pair.first(), pair.second()};
    add_pair(ids, sizeof ids);
    add_pair(&distance.value, sizeof distance.value);
  }
  char text[96];
  std::snprintf(text, sizeof text, "mesh %016llx, pair distances %016llx (%zu)", (unsigned long long)h,
                (unsigned long long)p, session.m_conductive_element_data.pair_distances.size());
  return text;
}

// The results' stored form: the bytes the session writer gives their record.
std::vector<char> stored_form(const QuorlitexCore::ComputationResults& results) {
  QuorlitexCore::IO::VectorOutputStream out;
  QuorlitexCore::IO::BlockOutputArchive archive(out, KestUtil::never_cancel, QuorlitexCore::kSessionFormatVersion);
  QuorlitexCore::IO::write_computation_results(results, archive);
  return std::move(out.bytes);
}

// The stored form's digest, to compare runs: each path's context uid, taken from a counter of
// the whole process (the plate's contexts are made first when it runs, not when a filter skips
// it), is written as the context's position in the configuration instead; every other byte is
// the writer's.
std::string results_digest(const QuorlitexCore::ComputationResults* results, const KestElectrics::Config& config) {
  if (results == nullptr) return "no results";
  QuorlitexCore::ComputationResults positioned = *results;
  const auto& contexts = config.contexts();
  for (QuorlitexCore::PathResult& p : positioned.paths) {
    for (std::size_t i = 0; i < contexts.size(); ++i)
      if (contexts[i].uid() == KestElectrics::ContextUid(p.details.value)) p.details.value = std::int32_t(i);
  }
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : stored_form(positioned)) h = (h ^ std::uint8_t(c)) * 0x100000001b3ull;
  char text[96];
  std::snprintf(text, sizeof text, "%zu paths, stored form %016llx, ", results->paths.size(), (unsigned long long)h);
  return text + paths_digest(*results);
}

// Where a later round's stored form first differs from the first round's: the byte, and the
// path record holding it (records follow the 4-byte count) or the part after the paths.
std::string stored_difference(const std::vector<char>& first, const QuorlitexCore::ComputationResults& results) {
  const std::vector<char> again = stored_form(results);
  std::size_t at = 0;
  while (at < first.size() && at < again.size() && first[at] == again[at]) ++at;
  if (at == first.size() && at == again.size()) return {};
  std::size_t record_start = 4;
  std::size_t record = 0;
  for (; record < results.paths.size(); ++record) {
    QuorlitexCore::IO::VectorOutputStream out;
    QuorlitexCore::IO::BlockOutputArchive archive(out, KestUtil::never_cancel, QuorlitexCore::kSessionFormatVersion);
    QuorlitexCore::IO::write_path_result(results.paths[record], archive);
    if (at < record_start + out.bytes.size()) break;
    record_start += out.bytes.size();
  }
  char text[160];
  if (at < 4 || record == results.paths.size())
    std::snprintf(text, sizeof text, "stored form differs at byte %zu of %zu (%s)", at, again.size(),
                  at < 4 ? "path count" : "after the paths");
  else
    std::snprintf(text, sizeof text, "stored form differs at byte %zu of %zu (byte %zu of path record %zu)", at,
                  again.size(), at - record_start, record);
  return text;
}

std::unique_ptr<QuorlitexCore::Meta::MetaController> make_meta() {
  auto meta = QuorlitexCore::Meta::make_meta_controller([](Session&) {}, [](auto&, KestUtil::ProgressObserver&) {});
  meta->auto_save_signal.connect([](QuorlitexCore::IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
  return meta;
}

// Nets potential at 230 V, applied, the default configuration made.
void apply_nets(Session& session, QuorlitexCore::Meta::MetaController& meta) {
  for (auto& net : session.current_domain().electric_nets().nets()) {
    net.set_kind_potential();
    net.set_rated_voltage_raw(23000);
  }
  meta.apply_nets(session);
  QuorlitexCore::make_config_controller()->create_default_configurations(session);
}

// Clearance and creepage of the required pairs, all sources, in rounds; the median round
// counts, the largest peak of all rounds.
Figure compute_rounds(Session& session, int threads, int rounds) {
  QuorlitexCore::ComputationControllerImpl controller;
  controller.apply_options(QuorlitexCore::ComputationSettings{std::uint32_t(threads), 0.4, 0.4, false});
  omp_set_num_threads(threads);
  controller.auto_save_signal.connect([](QuorlitexCore::IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
  session.current_domain().configs().front().set_computation_options(KestElectrics::ComputationOptions{
      KestElectrics::ComputationOptions::AllSources, std::nullopt,
      KestElectrics::ComputationOptions::Base | KestElectrics::ComputationOptions::Clearance |
          KestElectrics::ComputationOptions::Creepage});
  std::vector<double> times;
  Figure out;
  std::string first_paths;
  std::vector<char> first_stored;
  for (int r = 0; r < rounds; ++r) {
    controller.remove_all_results(session);
    const QuorlitexCore::ComputationRequest request = QuorlitexCore::build_computation_request(session);
    QuorlitexCoreTest::QuietObserver observer;
    const long before = reset_peak();
    const auto t0 = std::chrono::steady_clock::now();
    controller.compute(session, observer, nullptr, request);
    times.push_back(seconds_since(t0));
    out.peak_mb = std::max(out.peak_mb, peak_added_mb(before));
    if (observer.finish_state() != KestUtil::FinishState::Ok) throw std::runtime_error("computation failed");
    const QuorlitexCore::ComputationResults* results = QuorlitexCore::get_current_computation_results(session);
    const std::string paths = results != nullptr ? paths_digest(*results) : "no results";
    if (r == 0) {
      out.digest = results_digest(results, session.current_domain().configs().front());
      first_paths = paths;
      if (results != nullptr) first_stored = stored_form(*results);
    } else if (paths != first_paths) {
      out.digest += " / round " + std::to_string(r) + " differs: " + paths;
    } else if (results != nullptr) {
      if (const std::string d = stored_difference(first_stored, *results); !d.empty())
        out.digest += " / round " + std::to_string(r) + " " + d;
    }
  }
  std::sort(times.begin(), times.end());
  out.seconds = times[(times.size() - 1) / 2];
  out.fastest = times.front();
  return out;
}

void set_pair(Session& session, const std::wstring& a, const std::wstring& b) {
  KestElectrics::Context& context = session.current_domain().configs().front().contexts().front();
  const auto pair = context.find_pair_by_names(a, b);
  if (!pair) throw std::runtime_error("net pair not found: " + KestUtil::wide_to_utf8(a + L" " + b));
  context.set_value(1, pair->first, pair->second, kRequired);
  context.set_value(3, pair->first, pair->second, kRequired);
}

// --- the thousand-box plate: unit boxes 0.5 apart on one insulating plate ---
std::vector<QuorlitexCoreTest::TestPart> plate_parts(int n) {
  using KestGeometry::Vec3;
  using KestGeometryTest::FaceStyle;
  const int cols = int(std::ceil(std::sqrt(double(n)) - 1e-9));
  const int rows = (n + cols - 1) / cols;
  QuorlitexCoreTest::TestPart plate{
      KestGeometryTest::make_box(Vec3(0, 0, -1), Vec3(cols * 1.5 + 0.5, rows * 1.5 + 0.5, 0), FaceStyle::Polygons),
      600};
  QuorlitexCoreTest::TestPart box{KestGeometryTest::make_cube(1.0, FaceStyle::Polygons), 0};
  box.offsets.clear();
  for (int i = 0; i < n; ++i) box.offsets.emplace_back(0.5 + 1.5 * (i % cols), 0.5 + 1.5 * (i / cols), 0);
  return {plate, box};
}

// Creepage alone of every right and rear neighbour pair at 1.0, as the road bench runs it.
void BM_ThousandBoxPlate(benchmark::State& state) {
  const int threads = env_int("QUORLITEX_BENCH_THREADS", 4);
  for (auto _ : state) {
    std::unique_ptr<Session> session = QuorlitexCore::create_session();
    QuorlitexCoreTest::add_test_parts(session->m_model, plate_parts(1000));
    session->reset_domains();
    QuorlitexCore::refresh_visibility_state(*session);
    auto meta = make_meta();
    QuorlitexCoreTest::QuietObserver observer;
    if (meta->meta_apply(*session, observer) != KestUtil::FinishState::Ok) {
      state.SkipWithError("meta apply failed");
      return;
    }
    apply_nets(*session, *meta);
    // Neighbours by the nets' order: the boxes' nets follow the grid.
    const auto& nets = session->current_domain().electric_nets().nets();
    KestElectrics::Context& context = session->current_domain().configs().front().contexts().front();
    std::map<std::pair<long, long>, int> at;
    for (std::size_t k = 0; k < nets.size(); ++k) {
      double x = 1e300, y = 1e300;
      for (const int f : nets[k].KestFaces()) {
        const auto* start = session->m_model.m_faces[std::size_t(f)].halfedge;
        const auto* h = start;
        do {
          x = std::min(x, h->origin->position.x);
          y = std::min(y, h->origin->position.y);
          h = h->next;
        } while (h != nullptr && h != start);
      }
      at[{std::lround((x - 0.5) / 1.5), std::lround((y - 0.5) / 1.5)}] = int(k);
    }
    for (const auto& [cell, k] : at) {
      for (const auto& next : {std::pair{cell.first + 1, cell.second}, std::pair{cell.first, cell.second + 1}}) {
        const auto it = at.find(next);
        if (it != at.end()) context.set_value(3, k, it->second, 1.0);
      }
    }
    QuorlitexCore::ComputationControllerImpl controller;
    controller.apply_options(QuorlitexCore::ComputationSettings{std::uint32_t(threads), 0.4, 0.4, false});
    omp_set_num_threads(threads);
    controller.auto_save_signal.connect([](QuorlitexCore::IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
    session->current_domain().configs().front().set_computation_options(KestElectrics::ComputationOptions{
        KestElectrics::ComputationOptions::AllSources, std::nullopt, KestElectrics::ComputationOptions::Creepage});
    const double triangles = insulating_triangles(*session);
    std::vector<double> times;
    for (int r = 0; r < 3; ++r) {
      controller.remove_all_results(*session);
      const QuorlitexCore::ComputationRequest request = QuorlitexCore::build_computation_request(*session);
      const auto t0 = std::chrono::steady_clock::now();
      controller.compute(*session, observer, nullptr, request);
      times.push_back(seconds_since(t0));
    }
    std::sort(times.begin(), times.end());
    Figure f;
    f.seconds = times[1];
    f.fastest = times[0];
    f.per_triangle = f.seconds / std::max(1.0, triangles);
    g_plate_per_triangle = f.per_triangle;
    figures()["thousand-box plate creepage"][0] = f;
    state.SetIterationTime(f.seconds);
    state.counters["insulating_triangles"] = triangles;
    state.counters["s_per_triangle"] = f.per_triangle;
  }
}

// Each step's figures are also printed as soon as they are measured, so that a run stopped
// half way keeps what it measured.
void keep(benchmark::State& state, const std::string& step, int q, Figure f) {
  std::fprintf(stderr, "%4.2f x board, %s: %.3f s (fastest %.3f s), peak %.1f MB%s%s\n", q / 4.0, step.c_str(),
               f.seconds, f.fastest, f.peak_mb, f.digest.empty() ? "" : ", results ", f.digest.c_str());
  std::fflush(stderr);
  figures()[step][q] = f;
  state.counters[step + " s"] = f.seconds;
  state.counters[step + " MB"] = f.peak_mb;
}

void BM_FourLayerBoard(benchmark::State& state) {
  const int q = int(state.range(0));
  const int threads = env_int("QUORLITEX_BENCH_THREADS", 4);
  const int rounds = env_int("QUORLITEX_BENCH_ROUNDS", 3);
  const fs::path root = fs::temp_directory_path() / ("bench_four_layer_board_" + std::to_string(::getpid()));
  for (auto _ : state) {
    fs::remove_all(root);
    const Job job = write_job(root, q);
    state.counters["features"] = job.features;

    // The import: job, board loader and builder, the mesh made ready and added to a session.
    std::unique_ptr<Session> session;
    std::unique_ptr<QuorlitexCore::Meta::MetaController> meta;
    InPlaceObserver observer;
    Figure import;
    std::vector<double> import_times;
    // A fresh session with the board imported into it; false (the benchmark skipped) when the
    // job does not import.
    const auto import_board = [&]() {
      session.reset();
      meta.reset();
      session = QuorlitexCore::create_session();
      meta = make_meta();
      quorlitex::ODBImporterImpl importer(std::make_unique<TakeAll>(), std::make_shared<NoBoxes>());
      const QuorlitexCore::OptionsAccess options;
      NoUnzipper unzipper;
      long ticks = 0;
      KestECAD::OdbLoaderResult result = importer.import(KestUtil::from_path(root), options, ticks, unzipper, observer);
      if (!result.is_complete()) {
        state.SkipWithError(("the job did not import: " + KestUtil::wide_to_utf8(result.job.error)).c_str());
        return false;
      }
      KestGeometry::KestMesh& mesh = *result.mesh;
      if (mesh.initialize_from(nullptr, mesh, &*result.part_records) != 0) {
        state.SkipWithError("the board's mesh did not initialize");
        return false;
      }
      meta->add_pcb(*session, std::move(mesh), std::move(*result.eda_mesh_data), observer);
      return true;
    };
    bool imported = true;
    for (int r = 0; r < std::max(1, env_int("QUORLITEX_BENCH_IMPORT_ROUNDS", 1)) && imported; ++r) {
      const long before = reset_peak();
      const auto t0 = std::chrono::steady_clock::now();
      imported = import_board();
      if (!imported) break;
      import_times.push_back(seconds_since(t0));
      import.peak_mb = std::max(import.peak_mb, peak_added_mb(before));
      if (import_times.size() > 1)
        std::fprintf(stderr, "%4.2f x board, import round %zu: %.3f s\n", q / 4.0, import_times.size(),
                     import_times.back());
    }
    if (!imported) break;
    std::sort(import_times.begin(), import_times.end());
    import.seconds = import_times[import_times.size() / 2];
    import.fastest = import_times.front();
    keep(state, "import", q, import);
    if (const char* steps = std::getenv("QUORLITEX_BENCH_STEPS"); steps != nullptr && std::string(steps) == "import") {
      fs::remove_all(root);
      state.SetIterationTime(import.seconds);
      continue;
    }

    // Meta apply, on a board imported afresh for every round after the first; a round whose
    // combined mesh differs from the first round's says so in the digest.
    Figure apply;
    std::vector<double> apply_times;
    bool applied = true;
    for (int r = 0; r < std::max(1, env_int("QUORLITEX_BENCH_META_ROUNDS", 1)) && applied; ++r) {
      if (r > 0 && !(applied = import_board())) break;
      session->reset_domains();
      QuorlitexCore::refresh_visibility_state(*session);
      const long before = reset_peak();
      const auto t0 = std::chrono::steady_clock::now();
      if (meta->meta_apply(*session, observer) != KestUtil::FinishState::Ok) {
        state.SkipWithError("meta apply failed");
        applied = false;
        break;
      }
      apply_times.push_back(seconds_since(t0));
      apply.peak_mb = std::max(apply.peak_mb, peak_added_mb(before));
      const std::string digest = mesh_digest(*session);
      if (r == 0) {
        apply.digest = digest;
      } else {
        std::fprintf(stderr, "%4.2f x board, meta apply round %d: %.3f s\n", q / 4.0, r + 1, apply_times.back());
        if (digest != apply.digest) apply.digest += " / round " + std::to_string(r) + " differs: " + digest;
      }
    }
    fs::remove_all(root);
    if (!applied) break;
    std::sort(apply_times.begin(), apply_times.end());
    apply.seconds = apply_times[apply_times.size() / 2];
    apply.fastest = apply_times.front();
    keep(state, "meta apply", q, apply);
    if (const char* steps = std::getenv("QUORLITEX_BENCH_STEPS"); steps != nullptr && std::string(steps) == "meta") {
      state.SetIterationTime(import.seconds + apply.seconds);
      continue;
    }
    apply_nets(*session, *meta);
    const double triangles = insulating_triangles(*session);
    insulating()[q] = triangles;
    state.counters["insulating_triangles"] = triangles;
    std::fprintf(stderr, "board %d: %d features, %zu faces, %zu vertices, %zu nets, %.0f insulating triangles\n", q,
                 job.features, session->m_model.m_faces.size(), session->m_model.m_vertices.size(),
                 session->current_domain().electric_nets().nets().size(), triangles);

    set_pair(*session, L"GND", L"12V");
    Figure one = compute_rounds(*session, threads, rounds);
    one.per_triangle = one.seconds / std::max(1.0, triangles);
    keep(state, "one pair", q, one);
    if (const char* steps = std::getenv("QUORLITEX_BENCH_STEPS"); steps != nullptr && std::string(steps) == "pair") {
      state.SetIterationTime(import.seconds + apply.seconds + one.seconds);
      continue;
    }

    // All pairs of ten nets: the plane nets and six signals.
    std::vector<std::wstring> group = {L"GND", L"12V", L"5V", L"3V3"};
    for (int s = 0; s < 6; ++s) group.push_back(KestUtil::utf8_to_wide(net_name(4 + 40 * s)));
    for (std::size_t a = 0; a < group.size(); ++a)
      for (std::size_t b = a + 1; b < group.size(); ++b) set_pair(*session, group[a], group[b]);
    Figure all = compute_rounds(*session, threads, rounds);
    all.per_triangle = all.seconds / std::max(1.0, triangles);
    keep(state, "ten nets, all pairs", q, all);
    state.SetIterationTime(import.seconds + apply.seconds + one.seconds + all.seconds);
  }
  fs::remove_all(root);
}

void print_table() {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\nload average while running: %.2f %.2f %.2f on %ld processors; %d threads\n", load[0], load[1],
              load[2], sysconf(_SC_NPROCESSORS_ONLN), env_int("QUORLITEX_BENCH_THREADS", 4));
  for (const auto& [step, by_q] : figures()) {
    std::printf("%s:\n", step.c_str());
    const Figure* previous = nullptr;
    int previous_q = 0;
    for (const auto& [q, f] : by_q) {
      if (q > 0) std::printf("  %4.2f x board: ", q / 4.0);
      else std::printf("  ");
      std::printf("%9.3f s (fastest %.3f s), peak %8.1f MB", f.seconds, f.fastest, f.peak_mb);
      if (f.per_triangle > 0) std::printf(", %.2e s per insulating triangle", f.per_triangle);
      if (f.per_triangle > 0 && q > 0 && g_plate_per_triangle > 0)
        std::printf(" (%.1f x the plate's; ceiling 3)", f.per_triangle / g_plate_per_triangle);
      if (previous != nullptr && previous->seconds > 0)
        std::printf(", growth x %.2f per doubling (ceiling 2.3)",
                    std::pow(f.seconds / previous->seconds, 1.0 / std::log2(double(q) / previous_q)));
      if (!f.digest.empty()) std::printf("\n      results %s", f.digest.c_str());
      std::printf("\n");
      previous = &f;
      previous_q = q;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  KestUtil::set_logger(make_logger(std::getenv("QUORLITEX_BENCH_TIMING")));
  benchmark::RegisterBenchmark("BM_ThousandBoxPlate", BM_ThousandBoxPlate)
      ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
  std::stringstream sizes(std::getenv("QUORLITEX_BENCH_BOARD_SIZES") ? std::getenv("QUORLITEX_BENCH_BOARD_SIZES")
                                                                      : "2,4,8");
  std::string item;
  auto* board = benchmark::RegisterBenchmark("BM_FourLayerBoard", BM_FourLayerBoard);
  while (std::getline(sizes, item, ',')) board->Arg(std::max(1, std::atoi(item.c_str())));
  board->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  print_table();
  benchmark::Shutdown();
  return 0;
}

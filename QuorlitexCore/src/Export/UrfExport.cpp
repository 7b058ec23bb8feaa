/*
 * Writes the paths found on one circuit board as a URF text file. can_export_urf decides whether a
 * session has the board stack that the layer numbering relies on; write_urf_file does not call it,
 * so the caller has to. write_urf_file opens the file, sorts the components into an
 * OdbLayersForPathBuilder, picks one context per rule type and lets a UrfWriter emit one case per
 * enabled group. For each pair of entities the writer fetches paths, filters them and prints each
 * with the side and layers that layers_for_path derives from the faces its segments touch.
 */
#include "QuorlitexCore/src/Export/UrfExport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Results/PathClassification.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

namespace {

using KestGeometry::KestPartType;

constexpr char kEnd[] = "\r\n";

// Returns -1 for a component whose part index is out of range. That value matches no stack
// position and no case label, so such a component fails the stack check and is ignored when layers
// are collected.
int part_type_of_component(const KestGeometry::KestMesh& mesh, const KestGeometry::KestComponent& component) {
  if (component.part_index < 0 || static_cast<std::size_t>(component.part_index) >= mesh.m_parts.size()) return -1;
  return static_cast<int>(mesh.m_parts[static_cast<std::size_t>(component.part_index)].type);
}

// Positions of the board stack: mounted above, top resist, layer bodies, bottom resist,
// mounted below. The repeatable positions stay open after a match.
bool matches_board_stack(const std::vector<int>& types) {
  struct Position {
    int type;
    bool repeat;
  };
  // Types are 6 for mounted components, 7 for a resist and 5 for a layer body. The types 6, 7, 5,
  // 5, 7, 6 pass with p moving 0, 2, 2, 2, 4, 4. The types 5, 7, 5 fail, because the 7 moves p to
  // 4 and no layer position is left.
  static constexpr Position kPositions[] = {{6, true}, {7, false}, {5, true}, {7, false}, {6, true}};
  std::size_t p = 0;
  int layers = 0;
  for (const int t : types) {
    // Searching forward from p lets positions be skipped, so resists and mounted components are
    // optional, but it never goes back to an earlier position.
    std::size_t q = p;
    while (q < std::size(kPositions) && kPositions[q].type != t) ++q;
    if (q == std::size(kPositions)) return false;
    if (t == 5) ++layers;
    p = kPositions[q].repeat ? q : q + 1;
  }
  // A stack of mounted components or resists alone gets through the loop, so the layer count has
  // to reject it here.
  return layers >= 1;
}

// The first match in list order wins. The pointer refers into the caller's vector and is valid
// only as long as that vector is left unchanged.
const KestElectrics::Context* first_of_type(const std::vector<KestElectrics::Context>& contexts, int type) {
  for (const KestElectrics::Context& c : contexts)
    if (c.type() == type) return &c;
  return nullptr;
}

const char* group_name(UrfGroup g) {
  switch (g) {
    case UrfGroup::Clearance: return "Clearance";
    case UrfGroup::Creepage: return "Creepage";
    case UrfGroup::Inner: return "Inner";
    case UrfGroup::Outer: return "Outer";
  }
  return "";
}

// A fetch returns two lists per pair: Clearance and Inner read the first, Creepage and Outer the
// second. The context must come from context_type_of for the same group, or the lists belong to
// the wrong rules.
bool uses_second_list(UrfGroup g) { return g == UrfGroup::Creepage || g == UrfGroup::Outer; }
int context_type_of(UrfGroup g) {
  return g == UrfGroup::Clearance || g == UrfGroup::Creepage ? KestElectrics::Context::StandardTable
                                                               : KestElectrics::Context::Ecad;
}

// Holds references to the stream and to the arguments and locals of write_urf_file, so it must not
// outlive that call. write_group is the entry point; it prints the header and then calls
// write_result for each path that passes the filters.
struct UrfWriter {
  std::ofstream& out;
  const Computation::ResultsExportConfiguration& configuration;
  const Session& session;
  const KestElectrics::DomainElectricNets& nets;
  Computation::PathsFetcher& paths;
  Computation::RequirementsFetcher& requirements;
  const Computation::OdbLayersForPathBuilder& layers;
  KestElectrics::VirtualNetRanges virtual_nets;
  std::string date;
  std::string version;

  // An entity that is its own evaluation entity belongs to no group and gets a quoted dash;
  // otherwise the name of the evaluation entity is the group.
  std::string group_text(KestElectrics::ElectricEntityId id) const {
    const KestElectrics::ElectricEntity& entity = nets.entity(id);
    const KestElectrics::ElectricEntityId group = entity.evaluation_id();
    if (group == id) return "\"-\"";
    return urf_name_text(nets.entity(group).name());
  }

  void write_header(UrfGroup g) {
    out << "  case,\"" << group_name(g) << "\"," << date << "," << version << kEnd;
    const auto field = [&](const char* name, const char* kind) {
      out << "    field,\"" << name << "\",\"" << kind << "\"" << kEnd;
    };
    // These fields name the values of the param line in write_result by position, so both lists
    // must change together. Creepage has 12 fields and the other groups 11, because the groove
    // width is inserted after the violation distance in both places.
    field("Net A", "RAW");
    field("Group A", "RAW");
    field("Net B", "RAW");
    field("Group B", "RAW");
    field("Side", "RAW");
    field("Distance", "UNIT");
    field("Violation Distance", "UNIT");
    if (g == UrfGroup::Creepage) field("Groove Width", "UNIT");
    field("Start Point X", "UNIT");
    field("Start Point Y", "UNIT");
    field("End Point X", "UNIT");
    field("End Point Y", "UNIT");
  }

  void write_result(UrfGroup g, const EvaluatedPathResult& entry) {
    const PathResult& result = *entry.path;
    const auto& segments = result.path.segments;
    const Computation::PathLayers path_layers =
        Computation::layers_for_path(segments, layers, session.m_model, virtual_nets);
    const auto quoted = [](double x) { return "\"" + urf_number_text(x) + "\""; };
    // A path without segments keeps the default points here, and the zoom area and arrow lines
    // below come out empty for it.
    KestGeometry::Vec3 start, end;
    if (!segments.empty()) {
      start = segments.front().start;
      end = segments.back().end;
    }
    out << "      result,E,\"\",\"\",," << kEnd;
    out << "        param," << urf_name_text(nets.entity(result.first_entity).name()) << ","
        << group_text(result.first_entity) << "," << urf_name_text(nets.entity(result.second_entity).name()) << ","
        << group_text(result.second_entity) << "," << path_layers.side() << "," << quoted(result.path.length) << ","
        << quoted(requirements.get_required_distance(result));
    if (g == UrfGroup::Creepage) out << "," << quoted(result.path.groove_width);
    out << "," << quoted(start.x) << "," << quoted(start.y) << "," << quoted(end.x) << "," << quoted(end.y) << kEnd;
    out << urf_zoom_area_line(segments);
    // The layer numbers come from a std::set, so they are printed in ascending order and once
    // each, however many segments touch the layer.
    for (const int layer : path_layers.conductive_layers)
      out << "        layer,\"cond\",\"" << layer << "\",\"\"" << kEnd;
    if (path_layers.resist_a) out << "        layer,\"ncond\",\"Resist-A\",\"\"" << kEnd;
    if (path_layers.resist_b) out << "        layer,\"ncond\",\"Resist-B\",\"\"" << kEnd;
    out << urf_arrow_lines(segments);
  }

  void write_group(UrfGroup g, const KestElectrics::Context* context) {
    write_header(g);
    // Without a context of the needed type the case still appears with its fields, but holds no
    // results.
    if (!context) return;
    std::set<const KestElectrics::ElectricEntity*> handled;
    for (const KestElectrics::ElectricEntity* source : configuration.sources) {
      // Entering the source before the target loop skips the pair of an entity with itself and any
      // pair already written the other way round. With A and B as both sources and targets, A
      // writes A-B and B writes nothing. Entities are compared by address.
      handled.insert(source);
      for (const KestElectrics::ElectricEntity* target : configuration.targets) {
        if (handled.count(target)) continue;
        const Computation::PathLists lists = paths.fetch_paths(context, source->id(), target->id());
        const std::vector<EvaluatedPathResult>& list = uses_second_list(g) ? lists.second : lists.first;
        std::uint32_t written = 0;
        for (const EvaluatedPathResult& entry : list) {
          if (!entry.path) continue;
          // Both filters come before the limit, so skipped entries do not use it up. With a limit
          // of 2 and the first switch on, a list of one minor and three major entries yields the
          // first two major ones.
          if (configuration.first_path_switch && (entry.evaluation & kViolationMajor) == 0) continue;
          if (configuration.second_path_switch && (entry.path->user_tag & 0x80) == 0) continue;
          if (written >= configuration.max_paths_per_pair) break;
          write_result(g, entry);
          ++written;
        }
      }
    }
  }
};

}  // namespace

namespace Computation {

// Relies on the component order that matches_board_stack accepts: whatever comes before the first
// layer body is above the board, whatever comes after it is below.
OdbLayersForPathBuilder::OdbLayersForPathBuilder(const KestGeometry::KestMesh& mesh) {
  bool layer_seen = false;
  int ordinal = 0;
  for (std::size_t i = 0; i < mesh.m_components.size(); ++i) {
    const int index = static_cast<int>(i);
    switch (part_type_of_component(mesh, mesh.m_components[i])) {
      case 5:
        layer_bases[index] = ordinal++;
        layer_seen = true;
        break;
      case 6:
        (layer_seen ? components_below : components_above).insert(index);
        break;
      case 7:
        (layer_seen ? bottom_resist : top_resist) = index;
        break;
      default:
        break;
    }
  }
  // A body with ordinal k has conductive layer k + 1 on its upper face and k + 2 on its lower
  // face. Two bodies therefore give layers 1 to 3, and the bottom layer is 2 + 1 = 3.
  bottom_layer = ordinal + 1;
}

std::string PathLayers::side() const {
  std::string letters;
  // Layer 1 is the top face of the first body and bottom_layer the lower face of the last; any
  // number between them counts as inner. With bottom_layer 3, layers 1 and 2 give "AI".
  const bool top = resist_a || !above.empty() || conductive_layers.count(1) != 0;
  const bool inner = std::any_of(conductive_layers.begin(), conductive_layers.end(),
                                 [&](int n) { return n != 1 && n != bottom_layer; });
  const bool bottom = resist_b || !below.empty() || conductive_layers.count(bottom_layer) != 0;
  if (top) letters += "A";
  if (inner) letters += "I";
  if (bottom) letters += "B";
  if (letters.empty()) letters = "-";
  return "\"" + letters + "\"";
}

std::set<std::pair<int, int>> touching_components_for_primitive(KestElectrics::EncodedPrimitive primitive,
                                                                 const KestGeometry::KestMesh& mesh,
                                                                 const KestElectrics::VirtualNetRanges& nets) {
  std::set<std::pair<int, int>> touching;
  if (primitive == KestElectrics::kInvalidPrimitive) return touching;
  const KestGeometry::Vec3 board_normal(0, 0, 1);
  for (const int id : get_all_face_ids(primitive, mesh, nets)) {
    const KestGeometry::kest_Face& face = mesh.m_faces[static_cast<std::size_t>(id)];
    const double d = KestGeometry::Vec3::dot(face.normal, board_normal);
    // For a unit normal, 0.5 is the cosine of 60 degrees, so faces tilted less than that from the
    // board normal count as up or down and steeper ones as 0. The set merges the many faces of one
    // component that share a facing.
    touching.emplace(face.component, d > 0.5 ? 1 : (d < -0.5 ? -1 : 0));
  }
  return touching;
}

PathLayers layers_for_path(const std::vector<KestElectrics::PathSegment>& segments, const OdbLayersForPathBuilder& model,
                           const KestGeometry::KestMesh& mesh, const KestElectrics::VirtualNetRanges& nets) {
  PathLayers layers;
  layers.bottom_layer = model.bottom_layer;
  // Resists and mounted components count whatever the facing, while a layer body needs an up or
  // down face, since its side walls belong to no conductive layer. An absent resist is an empty
  // optional, which never equals a component index.
  const auto add_primitive = [&](KestElectrics::EncodedPrimitive primitive) {
    for (const auto& [component, facing] : touching_components_for_primitive(primitive, mesh, nets)) {
      if (model.top_resist == component) {
        layers.resist_a = true;
      } else if (model.bottom_resist == component) {
        layers.resist_b = true;
      } else if (model.components_above.count(component)) {
        layers.above.insert(component);
      } else if (model.components_below.count(component)) {
        layers.below.insert(component);
      } else if (const auto it = model.layer_bases.find(component); it != model.layer_bases.end() && facing != 0) {
        // The lower face of one body and the upper face of the next share a number: ordinal 0
        // facing down gives 0 + 2 = 2, and ordinal 1 facing up gives 1 + 1 = 2.
        layers.conductive_layers.insert(it->second + (facing > 0 ? 1 : 2));
      }
    }
  };
  for (const KestElectrics::PathSegment& s : segments) {
    add_primitive(s.start_primitive);
    add_primitive(s.end_primitive);
  }
  return layers;
}

}  // namespace Computation

std::string urf_name_text(const std::wstring& name) {
  std::string text = KestUtil::transliterate_to_ascii(name);
  // A quote inside the name would end the quoted field early. Removing quotes after the
  // transliteration also catches any that it produces.
  std::erase(text, '"');
  return "\"" + text + "\"";
}

std::string urf_number_text(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.5f", value);
  return buffer;
}

std::string urf_date_text(const std::tm& t) {
  char buffer[64];
  // std::tm counts years from 1900 and months from 0, hence the two offsets.
  std::snprintf(buffer, sizeof buffer, "\"%04d/%02d/%02d %02d:%02d:%02d\"", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}

std::string urf_zoom_area_line(const std::vector<KestElectrics::PathSegment>& segments) {
  if (segments.empty()) return {};
  double min_x = std::numeric_limits<double>::max(), min_y = min_x;
  // lowest() is needed because min() of a double is the smallest positive value, which would give
  // a wrong maximum for paths with negative coordinates only.
  double max_x = std::numeric_limits<double>::lowest(), max_y = max_x;
  for (const KestElectrics::PathSegment& s : segments) {
    for (const KestGeometry::Vec3& p : {s.start, s.end}) {
      min_x = std::min(min_x, p.x);
      min_y = std::min(min_y, p.y);
      max_x = std::max(max_x, p.x);
      max_y = std::max(max_y, p.y);
    }
  }
  // The area is widened by 10 on each side: a segment from (0, 0) to (5, 2) gives -10, -10, 15,
  // 12.
  return "        zoomarea,0," + urf_number_text(min_x - 10) + "," + urf_number_text(min_y - 10) + "," +
         urf_number_text(max_x + 10) + "," + urf_number_text(max_y + 10) + kEnd;
}

std::string urf_arrow_lines(const std::vector<KestElectrics::PathSegment>& segments) {
  std::string lines;
  for (const KestElectrics::PathSegment& s : segments) {
    lines += "        symbol,\"arrow\"," + urf_number_text(s.start.x) + "," + urf_number_text(s.start.y) + "," +
             urf_number_text(s.end.x) + "," + urf_number_text(s.end.y) + ",0" + kEnd;
  }
  return lines;
}

bool can_export_urf(const Session& session) {
  const KestGeometry::KestMesh& mesh = session.m_model;
  for (const KestGeometry::KestPart& part : mesh.m_parts)
    if (!part.is_ecad_or_ecad_component()) return false;
  if (mesh.m_assemblies.empty()) return false;
  const auto roots = std::count_if(mesh.m_assemblies.begin(), mesh.m_assemblies.end(),
                                   [](const KestGeometry::KestAssembly& a) { return a.is_root(); });
  if (roots != 1) return false;
  const KestMath::Matrix4x4 identity;
  std::vector<int> types;
  for (const KestGeometry::KestComponent& component : mesh.m_components) {
    const int type = part_type_of_component(mesh, component);
    // The facing test takes +z as the board's up direction, so a board with a moved or turned
    // layer body is refused.
    if (type == 5 && !component.transformation.is_approximately_equal(identity)) return false;
    types.push_back(type);
  }
  return matches_board_stack(types);
}

bool write_urf_file(const std::wstring& path, Computation::ResultsExportConfiguration configuration,
                    const Session& session, const std::vector<KestElectrics::Context>& contexts,
                    const KestElectrics::DomainElectricNets& nets, std::unique_ptr<Computation::PathsFetcher> paths,
                    std::unique_ptr<Computation::RequirementsFetcher> requirements, std::wstring_view version,
                    std::optional<std::tm> export_time) {
  // Binary mode keeps the explicit CR LF from being expanded again on platforms that translate
  // line ends. Opening truncates an existing file, so its old content is gone even if a later
  // write fails.
  std::ofstream out(KestUtil::to_path(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  if (!export_time) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    export_time = local;
  }
  const Computation::OdbLayersForPathBuilder layers(session.m_model);

  const KestElectrics::Context* standard = nullptr;
  const KestElectrics::Context* ecad = nullptr;
  // A configured context restricts the export to its own type: with a StandardTable context, Inner
  // and Outer get a header only. Without one, the first context of each type is used.
  if (configuration.context) {
    if (configuration.context->type() == KestElectrics::Context::StandardTable) standard = configuration.context;
    if (configuration.context->type() == KestElectrics::Context::Ecad) ecad = configuration.context;
  } else {
    standard = first_of_type(contexts, KestElectrics::Context::StandardTable);
    ecad = first_of_type(contexts, KestElectrics::Context::Ecad);
  }

  UrfWriter writer{out,     configuration, session, nets, *paths, *requirements, layers,
                   KestElectrics::VirtualNetRanges::of_nets(nets.nets()), urf_date_text(*export_time),
                   KestUtil::transliterate_to_ascii(std::wstring(version))};
  out << "version,5.001" << kEnd;
  out << "date," << writer.date << kEnd;
  out << "rsttype,\"urf\"" << kEnd;
  out << "encoding,\"UTF-8\"" << kEnd;
  out << "unit,\"mm\"" << kEnd;
  out << "begingroup," << urf_name_text(configuration.name) << kEnd;
  // The array order is the order of the cases in the file, independent of the enum values.
  const std::pair<bool, UrfGroup> groups[] = {{configuration.clearance, UrfGroup::Clearance},
                                              {configuration.creepage, UrfGroup::Creepage},
                                              {configuration.inner, UrfGroup::Inner},
                                              {configuration.outer, UrfGroup::Outer}};
  for (const auto& [enabled, g] : groups) {
    if (!enabled) continue;
    writer.write_group(g, context_type_of(g) == KestElectrics::Context::StandardTable ? standard : ecad);
  }
  out << "endgroup" << kEnd;
  // Buffered data may fail only when it reaches the disk, so the stream is flushed before its
  // state is read, and the state is checked again after closing.
  out.flush();
  const bool written = static_cast<bool>(out);
  out.close();
  return written && !out.fail();
}

}  // namespace QuorlitexCore

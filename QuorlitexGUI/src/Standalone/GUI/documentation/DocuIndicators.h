#pragma once
// The report's shared vocabulary: violation indicators and tag icons (files of the report's
// layout folder), required distances and requirement texts of computed paths, value formats,
// voltage kinds and the fold toggle of HTML image rows.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/Session/WorkflowSelection.h"

namespace KestElectrics {
class Context;
class ElectricEntity;
}  // namespace KestElectrics
namespace QuorlitexCore {
class OptionsAccess;
class Session;
}  // namespace QuorlitexCore

namespace quorlitex {

class DocuGroup;
class DocuTableImage;
class DocuTableString;
class FileDialog;

// Indicator flags of a path, a net pair or a set of pairs.
inline constexpr int kIndicatorMajor = 1;
inline constexpr int kIndicatorMinor = 2;
inline constexpr int kIndicatorUncomputed = 4;
inline constexpr int kIndicatorGalop = 8;
inline constexpr int kIndicatorOk = 16;
inline constexpr int kIndicatorNotRequired = 32;
inline constexpr int kIndicatorTagClarification = 64;
inline constexpr int kIndicatorTagMajor = 128;
inline constexpr int kIndicatorTagOk = 256;
inline constexpr int kIndicatorTagChanged = 512;

// The text of a table cell that the HTML writer turns into "Show" and "Hide" links.
extern const QString fold_tag;

// (icon path, text) of the violation state; minor violations count as OK unless
// `minor_as_violation`.
std::pair<QString, QString> violation_indicator_icon_and_text(int flags, bool minor_as_violation);
// With bit 512: "_changed" after the icon name and the tag note after the text of a pair
// (icon name, text) still being built.
void append_tag_note(int flags, std::pair<QString, QString>& pair);
QString path_indicator_icon(int flags, bool minor_as_violation);
QString tag_icon(int tag);

// The clearance multiplier of a context's altitude row.
struct AltitudeFactor {
  double factor = 1.0;
  bool present = false;
};

// The distance the path's context requires for its entity pair, in mm (clearance times the
// altitude factor); 0 when the configuration lacks the path's context.
double required_distance(const QuorlitexCore::EvaluatedPathResult& entry,
                         const std::vector<KestElectrics::Context>& contexts, AltitudeFactor altitude);
// The required distance with the path kind's details ("4 mm (CTI 600), 1 mm G.W.").
QString requirement_text(const QuorlitexCore::EvaluatedPathResult& entry,
                         const std::vector<KestElectrics::Context>& contexts, AltitudeFactor altitude);

QString format_distance(double mm);
QString format_length(double mm);
QString format_altitude(int metres);
QString format_cti(std::optional<int> cti);
QString format_tolerance(double value, bool percent);
// "100 V / 230 V / 1 kV": minimum and maximum only where they differ from the rated voltage.
QString format_entity_voltages(const KestElectrics::ElectricEntity& entity);

enum class VoltageKind : int { Potential = 0, PotentialFloating = 1, Grounded = 2, Touchable = 3, PotentialFree = 4 };
VoltageKind voltage_kind_of(std::uint8_t type_flag);
// "potential", ... the part of the icon file name.
QString voltage_kind_icon_name(VoltageKind kind);
QString voltage_kind_caption(VoltageKind kind);
// An 8 mm icon of "layout/voltage_<name>.png" with the kind's caption.
std::unique_ptr<DocuTableImage> make_voltage_kind_cell(VoltageKind kind);

std::unique_ptr<DocuTableString> make_fold_tag_cell();
bool is_fold_tag(const QString& text);

// The combined flags of the selection's net pairs for a path family (0 clearance, 1 creepage).
int net_pair_indicator_flags(const QuorlitexCore::Session& session, const QuorlitexCore::OptionsAccess& options,
                             const QuorlitexCore::WorkflowSelection& selection, int family);
// The same from the selection's paths as filter_paths gave them (unchanged), so that a pair's
// paths are looked up once.
int net_pair_indicator_flags(const QuorlitexCore::Session& session, const QuorlitexCore::WorkflowSelection& selection,
                             int family, const std::vector<QuorlitexCore::EvaluatedPathResult>& filtered);

std::unique_ptr<DocuGroup> make_named_group(FileDialog* file_dialog, const QString& name);

}  // namespace quorlitex

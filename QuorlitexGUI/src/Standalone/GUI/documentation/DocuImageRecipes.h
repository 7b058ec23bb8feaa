#pragma once
// The pictures of the automatic report: each recipe shows one thing on a copy of the report's
// base visibility state (which stays unchanged) and asks the job's image generator for it.

#include <QString>

#include <memory>
#include <vector>

namespace KestElectrics {
class DomainElectricNets;
class ElectricEntity;
}  // namespace KestElectrics
namespace QuorlitexCore {
class SessionView;
class VisibilityState;
struct PathViewData;
}  // namespace QuorlitexCore

namespace quorlitex {

class DocumentationImageGenerator;
class DocuTableImage;

// The model as the base state shows it, without virtual nets.
QString overview_image(DocumentationImageGenerator& generator, const QuorlitexCore::VisibilityState& base);
// Only components a and b.
QString component_pair_image(DocumentationImageGenerator& generator, const QuorlitexCore::VisibilityState& base,
                             int a, int b);
// The component highlighted in the transparent model.
QString component_in_context_image(DocumentationImageGenerator& generator, const QuorlitexCore::VisibilityState& base,
                                   int component);
// The entities' components and virtual nets alone.
QString entities_isolated_image(DocumentationImageGenerator& generator, const QuorlitexCore::VisibilityState& base,
                                const KestElectrics::DomainElectricNets& nets,
                                const std::vector<const KestElectrics::ElectricEntity*>& entities);
// The entities highlighted in the transparent model.
QString entities_in_context_image(DocumentationImageGenerator& generator, const QuorlitexCore::VisibilityState& base,
                                  const KestElectrics::DomainElectricNets& nets,
                                  const std::vector<const KestElectrics::ElectricEntity*>& entities);
// The path's Global and Local views and its saved views marked for the report, in that order,
// as view pictures of `view` (which selects the path). The caller sets span and folding.
std::unique_ptr<DocuTableImage> make_path_views_cell(DocumentationImageGenerator& generator,
                                                     const QuorlitexCore::PathViewData& views,
                                                     const QuorlitexCore::SessionView& view);

}  // namespace quorlitex

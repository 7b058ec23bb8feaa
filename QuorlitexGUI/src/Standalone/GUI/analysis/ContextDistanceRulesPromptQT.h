#pragma once
// The dialogs of the rules editor's context menu: comment, GALOP distances, one value,
// creepage values per material group and ECAD inner and outer distances.

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesMenu.h"

namespace quorlitex {

class QtFactory;

class ContextDistanceRulesPromptQT final : public ContextDistanceRulesPrompt {
 public:
  explicit ContextDistanceRulesPromptQT(QtFactory& factory) : m_factory(factory) {}

  // Read-only: shows the comment and returns it.
  std::wstring PromptForComment(const std::wstring& current) override;
  std::optional<GalopPromptResult> PromptForGalop(bool all_pairs) override;
  std::optional<double> PromptForValue() override;
  std::optional<std::unordered_map<KestElectrics::CtiClass, double>> PromptForCreepageValues(
      const std::set<KestElectrics::CtiClass>& classes) override;
  std::optional<EcadDistance> PromptForEcadValues() override;

 private:
  QtFactory& m_factory;
};

}  // namespace quorlitex

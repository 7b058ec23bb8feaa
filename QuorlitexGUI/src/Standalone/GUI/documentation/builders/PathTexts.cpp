/*
 * Turns the comments of a path and the components and nets it touches into plain text for table
 * cells. The label settings are made once from the user's selection and then applied to each
 * component. Indices and comment ids that match nothing are skipped, so stale references shorten a
 * text and do not stop it. An empty result means there is nothing to show.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PathTexts.h"

#include <QStringList>
#include <QTextDocument>

#include <algorithm>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Results/InvolvedComponents.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

InvolvedComponentLabels make_involved_component_labels(const DocuSelection* selection) {
  InvolvedComponentLabels labels;
  if (selection) {
    QStringList names;
    selection->checked_attributes(labels.include_part_name, names);
    for (const QString& name : names) labels.attribute_names.push_back(name.toStdWString());
  }
  // Without any chosen attribute the name is switched back on, even if the selection had turned it
  // off, since the label would otherwise have no source.
  if (labels.attribute_names.empty()) labels.include_part_name = true;
  return labels;
}

// The parts follow the order of attribute_names, not that of the part's own attributes. With the
// name "Cover" and the wanted attributes Material and Color, where Material is "PBT" and Color is
// empty, the label is "Cover/PBT".
QString InvolvedComponentLabels::label(const KestGeometry::KestMesh& model,
                                       const KestGeometry::KestComponent& component) const {
  const QString name = QString::fromStdString(component.effective_name(model.m_parts));
  QString label;
  if (include_part_name) label = name;
  const bool has_part = component.part_index >= 0 && static_cast<std::size_t>(component.part_index) < model.m_parts.size();
  if (has_part) {
    const auto& attributes = model.m_parts[static_cast<std::size_t>(component.part_index)].attributes;
    for (const std::wstring& wanted : attribute_names) {
      for (const KestGeometry::PartAttribute& attribute : attributes) {
        // An empty value does not end the search, so a later attribute with the same key can still
        // supply one. The first match with a value wins.
        if (attribute.value.empty() || !KestUtil::equals(attribute.key, wanted, false)) continue;
        if (!label.isEmpty()) label += QLatin1Char('/');
        label += KestUtil::to_qstring(attribute.value);
        break;
      }
    }
  }
  // Reached with an empty label when the name is switched off and no wanted attribute has a value.
  return label.isEmpty() ? name : label;
}

// Lists the components first and the nets after them, joined by commas. The nets must be the same
// list that build_path_details gets, because the net numbers it returns are used as positions in
// it.
QString involved_components_text(const QuorlitexCore::Session& session,
                                 const std::vector<KestElectrics::ElectricNet>& nets,
                                 const InvolvedComponentLabels& labels,
                                 const QuorlitexCore::EvaluatedPathResult& path) {
  if (!path.path) return {};
  const QuorlitexCore::PathComponentDetails details =
      QuorlitexCore::build_path_details(path.path->path.segments, session, nets);
  QStringList items;
  const auto& components = session.m_model.m_components;
  for (const auto& [index, cti] : details.component_worst_cti) {
    if (index < 0 || static_cast<std::size_t>(index) >= components.size()) continue;
    QString item = labels.label(session.m_model, components[static_cast<std::size_t>(index)]);
    // A CTI of 0 or less is left out, and the component appears with its label alone.
    if (cti > 0) item += QStringLiteral(" (") + format_cti(cti) + QLatin1Char(')');
    items << item;
  }
  for (const int net : details.touched_virtual_net_nets) {
    if (net < 0 || static_cast<std::size_t>(net) >= nets.size()) continue;
    items << EntityNameToQString(nets[static_cast<std::size_t>(net)]);
  }
  if (items.isEmpty()) return {};
  return QStringLiteral("Involved Components: ") + items.join(QStringLiteral(", "));
}

// Keeps the order of comment_ids, not that of the stored comments. A comment without an author is
// written without its date too.
QString path_comments_text(const std::vector<std::uint32_t>& comment_ids,
                           const std::vector<QuorlitexCore::PathComment>& comments) {
  QString text;
  for (const std::uint32_t id : comment_ids) {
    const auto found = std::find_if(comments.begin(), comments.end(), [id](const QuorlitexCore::PathComment& c) {
      return static_cast<std::uint32_t>(c.id) == id;
    });
    if (found == comments.end()) continue;
    // The stored text is HTML; passing it through a document strips the markup and resolves the
    // entities.
    QTextDocument document;
    document.setHtml(KestUtil::to_qstring(found->text));
    if (!found->author.empty())
      text += KestUtil::to_qstring(found->author) + QStringLiteral(" (") +
              QString::fromStdString(found->created.to_display_string()) + QStringLiteral("):\n");
    text += document.toPlainText() + QLatin1Char('\n');
  }
  // Each comment ends in a line break, so the last one is cut off: "a" and "b" give "a", a break
  // and "b".
  if (!text.isEmpty()) text.chop(1);
  return text;
}

}  // namespace quorlitex

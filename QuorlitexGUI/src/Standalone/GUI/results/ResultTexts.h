#pragma once
// Texts and icons of computed paths in the results tab: the requirement tool tip, a path's
// block in the list of selected paths, the violation and user-tag icons, and the filter that
// keeps a context menu open while its entries are clicked.

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <utility>

#include "electrics/src/Entities/ElectricEntityId.h"
#include "electrics/src/Materials/MaterialGroups.h"
#include "electrics/src/Requirements/Uids.h"

class QIcon;
class QMenu;

namespace QuorlitexCore {
class Session;
struct EvaluatedPathResult;
struct PathRequirement;
struct PathResult;
}  // namespace QuorlitexCore

namespace quorlitex {

class QtResources;

using ContextNameGetter = std::function<QString(KestElectrics::ContextUid)>;
using ContextGroupGetter = std::function<KestElectrics::CtiClass(KestElectrics::ContextUid)>;
using EntityNameGetter = std::function<QString(const KestElectrics::ElectricEntityId&)>;

// The requirement text, a line break, "Based on: " and the basis text, under the view's
// configuration selection.
QString get_requirements_tooltip(const QuorlitexCore::EvaluatedPathResult& path,
                                 const QuorlitexCore::Session& session);

// (requirement text, basis text).
std::pair<QString, QString> format_requirement_texts(const QuorlitexCore::PathResult& path,
                                                     const QuorlitexCore::PathRequirement& requirement,
                                                     const ContextNameGetter& context_name,
                                                     const ContextGroupGetter& context_group);

// "I", "II", "IIIa" or "IIIb".
QString cti_class_text(KestElectrics::CtiClass cti_class);

// "[id]", the ends, the length and one line per point of the polyline.
QString format_path_description(const QuorlitexCore::PathResult& path, const EntityNameGetter& entity_name);

// x, y and z in the locale's 'g' format with 6 digits, separated by tabs.
QString format_point(const std::array<double, 3>& point);

// The resource name of a violation code (bits: 1 major, 2 minor, 4 not computed, 8 GALOP,
// 16 ok, 32 no requirement, 512 tagged); "violation_uncomputed" for codes outside the table.
QString violation_icon_name(int code);
const QIcon& get_violation_icon(const QtResources& resources, int code);
// The icon code of a path's evaluation flags as the paths table shows it.
int violation_icon_code(int flags);
// "hint_set_tagunknown" (64), "hint_set_tagok" (256), "hint_set_tagmajor" (128), else "empty".
QString user_tag_hint_icon_name(int tag);
const QIcon& get_user_tag_hint_icon(const QtResources& resources, int tag);

// Triggers the active action of the menu on a mouse release and swallows the release, so the
// menu stays open; actions with a sub-menu and releases elsewhere pass on.
class PersistentContextMenuEventFilter : public QObject {
 public:
  explicit PersistentContextMenuEventFilter(QMenu* menu);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMenu* m_menu;
};

}  // namespace quorlitex

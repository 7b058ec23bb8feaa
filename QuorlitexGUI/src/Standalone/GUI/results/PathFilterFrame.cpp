/*
 * Keeps the path filter widgets and the session's filter state in step. Each entry box works on a
 * list behind a proxy, while the similarity, comment and distance handlers write the filter
 * specifications directly. Session changes come back through update_from_session(), which sets the
 * widgets under signal blockers so that they don't write the same values again. The constructor
 * only connects to the session; install() must follow to hand over the widgets, and until then
 * session changes are ignored. Handlers run inside guarded(), which logs exceptions instead of
 * letting them into Qt.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFilterFrame.h"

#include <QCursor>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "QuorlitexCore/src/Results/PathFilter.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/SearchText.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/FilterComboBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultTexts.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

void log_problem(const std::wstring& text) {
  KestUtil::get_logger()->log_warning(L"Quorlitex", L"Path filter: " + text);
}

// Packs a box with four closures over its list, so that lists of different types can be handled
// alike through Filter. The closures hold a reference: the list has to live as long as they may be
// called.
template <class List>
auto describe(FilterComboBox* box, List& list) {
  return std::make_tuple(box, [&list] { return !list.filter_is_empty(); }, [&list] { list.clear_filter(); },
                         [&list] { list.invert_filter(); }, [&list] { return list.rowCount(); });
}

// The stored results of the view's domain and configuration; null when the pair has none.
const QuorlitexCore::ComputationResults* current_results(const QuorlitexCore::Session& session) {
  const auto selection = session.m_session_view.get_config_selection();
  // Both parts are optional and are dereferenced below, so a view without a chosen domain or
  // configuration ends here.
  if (!selection.domain || !selection.config) return nullptr;
  return session.find_computation_results({*selection.domain, *selection.config});
}

}  // namespace

// An empty update_view is replaced by a function that does nothing, so clear_all_filters() can
// call it without a check.
PathFilterFrame::PathFilterFrame(QuorlitexCore::ActiveSession& session, ComputationUI& hub, QTabWidget& tabs,
                                 PathFilterProxies proxies, std::function<void()> update_view, QWidget* parent)
    : QFrame(parent),
      m_session_slot([this] { update_from_session(); }, static_cast<std::uint64_t>(-1)),
      m_session(session),
      m_hub(hub),
      m_tabs(tabs),
      m_proxies(std::move(proxies)),
      m_update_view(update_view ? std::move(update_view) : [] {}) {
  // From here on a session change can arrive before install() has run; update_from_session()
  // recognizes this by the empty m_boxes.
  m_session.changed.connect(m_session_slot);
}

// Takes over the widgets, connects them and brings them to the session's state. The order matters:
// m_boxes and m_filters are filled first, because the connections, the placeholders and the
// closing two calls go through them.
void PathFilterFrame::install(QPushButton& select_button, const PathFilterBoxes& boxes, QLineEdit& comment_edit,
                              PathFilterDistanceFrame& distance_frame, QPushButton& clear_button,
                              QToolButton& net_group_toggle) {
  m_select_button = &select_button;
  m_box = boxes;
  m_comment_edit = &comment_edit;
  m_distance_frame = &distance_frame;
  m_clear_button = &clear_button;
  m_net_group_toggle = &net_group_toggle;
  // The order must match kPlaceholders below, which is applied by index: similarity is fifth here
  // and "Similarity" is the fifth text.
  m_boxes = {boxes.contexts,   boxes.violations, boxes.user_tags,     boxes.path_ids,
             boxes.similarity, boxes.sources,    boxes.intermediates, boxes.targets,
             boxes.path_types, boxes.components, boxes.pcb_layers,    boxes.comment_authors};
  // A lambda cannot be stored in the tuple's own type for all lists, so each tuple is unpacked
  // into the common Filter. The similarity box gets no Filter: filter_of() returns null for it,
  // and it has no Clear and Invert menu.
  const auto add = [this](auto described) {
    auto [box, active, clear, invert, rows] = std::move(described);
    m_filters.push_back({box, std::move(active), std::move(clear), std::move(invert), std::move(rows)});
  };
  PathFilterProxies& p = m_proxies;
  add(describe(m_box.contexts, p.contexts->list()));
  add(describe(m_box.violations, p.violations->list()));
  add(describe(m_box.user_tags, p.user_tags->list()));
  add(describe(m_box.path_ids, p.path_ids->list()));
  add(describe(m_box.sources, p.sources->list()));
  add(describe(m_box.intermediates, p.intermediates->list()));
  add(describe(m_box.targets, p.targets->list()));
  add(describe(m_box.path_types, p.path_types->list()));
  add(describe(m_box.components, p.components->list()));
  add(describe(m_box.pcb_layers, p.pcb_layers->list()));
  add(describe(m_box.comment_authors, p.comment_authors->list()));

  connect(m_net_group_toggle, &QToolButton::clicked, this, [this](bool on) { toggle_net_groups(on); });
  // This signal, like textChanged and valueChanged below, also fires when code changes the widget.
  // Whoever sets one of these widgets from the state has to block its signals, or the handler
  // writes to the session again.
  connect(m_box.similarity, &QComboBox::currentIndexChanged, this, [this](int index) { set_similarity_level(index); });
  connect(m_comment_edit, &QLineEdit::textChanged, this, [this](const QString& text) { filter_by_comment_text(text); });
  QDoubleSpinBox* minimum = m_distance_frame->minimum_spin_box();
  QDoubleSpinBox* maximum = m_distance_frame->maximum_spin_box();
  connect(minimum, &QDoubleSpinBox::valueChanged, this, [this](double value) { set_minimum_distance(value); });
  connect(maximum, &QDoubleSpinBox::valueChanged, this, [this](double value) { set_maximum_distance(value); });
  for (QDoubleSpinBox* spin_box : {minimum, maximum}) {
    spin_box->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(spin_box, &QWidget::customContextMenuRequested, this,
            [this, spin_box](const QPoint& position) { show_distance_context_menu(position, *spin_box); });
  }
  connect(m_clear_button, &QPushButton::clicked, this, [this] { clear_all_filters(); });

  // Placeholders and starting entries: the search fields start empty, the similarity box at
  // the state's level (no change to announce).
  static const char* const kPlaceholders[] = {"Context", "Violation Type", "User Tag", "Path ID",
                                              "Similarity", "Source", "Intermediate", "Target",
                                              "Path Type", "Components", "PCB Layers", "Comment Author"};
  for (std::size_t i = 0; i < m_boxes.size(); ++i) m_boxes[i]->set_default_placeholder(kPlaceholders[i]);
  m_comment_edit->setPlaceholderText(QStringLiteral("Comment"));
  for (FilterComboBox* box : m_boxes) {
    if (box == m_box.similarity) continue;
    box->setCurrentIndex(-1);
  }
  {
    const QSignalBlocker blocker(m_box.similarity);
    m_box.similarity->setCurrentIndex(
        static_cast<int>(QuorlitexCore::read_path_filter_state(m_session).specifications.similarity));
  }

  // A click on an entry toggles it in its list.
  for (FilterComboBox* box : m_boxes) {
    // The toggle is a setData() call with its own role; the value is left empty because the role
    // alone says what to do.
    QAbstractItemModel* model = box->model();
    connect(box->view(), &QAbstractItemView::clicked, this, [this, model](const QModelIndex& index) {
      if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.model() == nullptr) return;
      guarded(L"toggling an entry", [&] { model->setData(index, QVariant(), kFilterToggleRole); });
    });
  }
  for (const Filter& filter : m_filters) {
    FilterComboBox* box = filter.box;
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(box, &QWidget::customContextMenuRequested, this,
            [this, box](const QPoint& position) { show_filter_context_menu(position, *box); });
  }
  connect(m_select_button, &QPushButton::clicked, this, [this] { show_filter_selection_menu(); });

  // The rows and limits are brought up to date first. The visibility comes last, as it decides
  // which boxes are shown at the start.
  update_from_session();
  reset_filter_visibility();
}

PathFilterFrame::~PathFilterFrame() {
  // Without install() there are no connections to cut, and the widget pointers used below were
  // never set.
  if (!m_select_button) return;
  // The widgets go after the proxies: nothing they emit on the way may reach the frame.
  for (FilterComboBox* box : m_boxes) {
    QObject::disconnect(box, nullptr, this, nullptr);
    QObject::disconnect(box->view(), nullptr, this, nullptr);
  }
  QObject::disconnect(m_comment_edit, nullptr, this, nullptr);
  QObject::disconnect(m_distance_frame->minimum_spin_box(), nullptr, this, nullptr);
  QObject::disconnect(m_distance_frame->maximum_spin_box(), nullptr, this, nullptr);
  QObject::disconnect(m_clear_button, nullptr, this, nullptr);
  QObject::disconnect(m_select_button, nullptr, this, nullptr);
  QObject::disconnect(m_net_group_toggle, nullptr, this, nullptr);
}

// Runs a handler and logs what it throws under the name `what`. A handler that throws is left at
// that point: steps already done stay done, while its local blockers are released as usual. Only
// exceptions derived from std::exception are caught.
void PathFilterFrame::guarded(const wchar_t* what, const std::function<void()>& handler) const {
  try {
    handler();
  } catch (const std::exception& error) {
    log_problem(std::wstring(what) + L": " + QString::fromUtf8(error.what()).toStdWString());
  }
}

// Finds the Filter by the address of its box; null for a box without one. The pointer leads into
// m_filters and is kept by menu actions, so the vector must not grow after install().
const PathFilterFrame::Filter* PathFilterFrame::filter_of(const FilterComboBox* box) const {
  for (const Filter& filter : m_filters)
    if (filter.box == box) return &filter;
  return nullptr;
}

void PathFilterFrame::refresh_placeholders() {
  for (FilterComboBox* box : m_boxes) box->refresh_placeholder();
}

// Brings the widgets to the session's state after a change. While another tab is in front only the
// three net lists are refreshed; the rest waits for a change that arrives with the results tab
// current.
void PathFilterFrame::update_from_session() {
  if (m_boxes.empty()) return;  // not installed yet
  guarded(L"session change", [this] {
    if (m_tabs.currentIndex() != kResultsTab) {
      // The net lists point into the session's nets: they must never outlive them.
      m_proxies.sources->list().refresh_rows_if_changed();
      m_proxies.intermediates->list().refresh_rows_if_changed();
      m_proxies.targets->list().refresh_rows_if_changed();
      return;
    }
    PathFilterProxies& p = m_proxies;
    p.sources->list().update_rows();
    p.intermediates->list().update_rows();
    p.targets->list().update_rows();
    p.pcb_layers->list().update_rows();
    p.comment_authors->list().update_rows();
    p.path_types->list().update_rows();
    p.path_ids->list().update_rows();
    p.components->list().update_rows();

    const QuorlitexCore::Session& session = m_session.read();
    const QuorlitexCore::PathFilterState& state = session.m_path_filter_state;
    {
      // Without the blocker the new index would run set_similarity_level(), which writes to the
      // session from inside the reaction to its change.
      const QSignalBlocker blocker(m_box.similarity);
      m_box.similarity->setCurrentIndex(static_cast<int>(state.specifications.similarity));
    }
    refresh_placeholders();

    const bool groups = session.current_domain().electric_nets_const().has_net_groups();
    m_net_group_toggle->setEnabled(groups);
    m_net_group_toggle->setToolTip(groups ? QStringLiteral("Toggle net groups")
                                         : QStringLiteral("Session contains no net groups"));
    {
      const QSignalBlocker blocker(m_net_group_toggle);
      // The button counts as pressed in every mode other than ElectricNets.
      m_net_group_toggle->setChecked(session.m_session_view.get_net_group_mode() !=
                                    QuorlitexCore::NetGroupMode::ElectricNets);
    }
    // Comments can be searched only where results are stored.
    m_comment_edit->setEnabled(current_results(session) != nullptr);

    const auto& limits = state.specifications.distances;
    // The state holds the limits as double and the frame takes float; a missing limit stays
    // missing instead of turning into 0.
    const auto narrow = [](const std::optional<double>& value) -> std::optional<float> {
      if (!value) return std::nullopt;
      return static_cast<float>(*value);
    };
    {
      // set_limits() can move both boxes, so both are blocked; otherwise each would write its
      // limit back to the session.
      const QSignalBlocker minimum(m_distance_frame->minimum_spin_box());
      const QSignalBlocker maximum(m_distance_frame->maximum_spin_box());
      m_distance_frame->set_limits(narrow(limits.minimum), narrow(limits.maximum));
    }

    // A filter in use should not act from a hidden box, for example when it was set from
    // elsewhere. Boxes are only shown here, never hidden, so one the user has opened stays open
    // although its filter is empty.
    for (FilterComboBox* box : {m_box.path_ids, m_box.sources, m_box.targets, m_box.components}) {
      const Filter* filter = filter_of(box);
      if (box->isHidden() && filter && filter->active()) box->show();
    }
  });
}

// Sets the starting visibility: optional filters appear only when in use, the five common boxes in
// every case. Choices made in the selection menu are overwritten.
void PathFilterFrame::reset_filter_visibility() {
  if (m_boxes.empty()) return;
  guarded(L"filter visibility", [this] {
    // Each box in this list has a Filter, so the result of filter_of() is used without a null
    // check. The similarity box has none and must not be added here.
    for (FilterComboBox* box : {m_box.contexts, m_box.violations, m_box.user_tags, m_box.path_ids,
                                m_box.intermediates, m_box.pcb_layers, m_box.comment_authors})
      box->setVisible(filter_of(box)->active());
    const auto& specs = QuorlitexCore::read_path_filter_state(m_session).specifications;
    m_comment_edit->setVisible(!specs.comments.ids.empty());
    const auto narrow = [](const std::optional<double>& value) -> std::optional<float> {
      if (!value) return std::nullopt;
      return static_cast<float>(*value);
    };
    // The distance frame is judged by the limits in the session, not by what its spin boxes show.
    m_distance_frame->setVisible(
        !m_distance_frame->is_unrestricted(narrow(specs.distances.minimum), narrow(specs.distances.maximum)));
    for (FilterComboBox* box : {m_box.sources, m_box.targets, m_box.path_types, m_box.components, m_box.similarity})
      box->setVisible(true);
  });
}

void PathFilterFrame::toggle_net_groups(bool on) {
  guarded(L"net groups", [&] {
    QuorlitexCore::WritableSession session = m_session.write();
    // The mode decides which nets the session works with, so the path list is refreshed after it
    // and within the same write access.
    session->m_session_view.set_net_group_mode(on);
    QuorlitexCore::refresh_path_list(*session, m_session.get_options());
  });
}

void PathFilterFrame::set_similarity_level(int index) {
  // A combo box reports -1 when it has no current entry. Cast to std::size_t that would become a
  // huge level.
  if (index == -1) return;
  guarded(L"similarity level", [&] {
    QuorlitexCore::WritableSession session = m_session.write();
    // Receivers are told before the level is stored below, so they have to take it from the
    // argument and not from the session's filter state.
    m_hub.similarity_level_changed.emit(static_cast<std::size_t>(index));
    QuorlitexCore::set_similarity(QuorlitexCore::get_path_filter_state(session).specifications,
                                  static_cast<QuorlitexCore::PathFilterSpecificationSimilarity>(index));
  });
}

// Turns the text into a set of comment ids, since the filter stores ids and not words. The search
// covers the stored results of the current domain and configuration and is done anew for each
// change of the text.
void PathFilterFrame::filter_by_comment_text(const QString& text) {
  guarded(L"comment search", [&] {
    QuorlitexCore::WritableSession session = m_session.write();
    QuorlitexCore::PathFilterSpecificationComments& filter =
        QuorlitexCore::get_path_filter_state(session).specifications.comments;
    // The ids of the previous text go first; otherwise hits of a shorter text would remain while
    // the user types on.
    filter.clear();
    // A text without a search word (white space only) filters nothing.
    const auto words = QuorlitexCore::split_search_text_wide(text.toStdWString());
    if (!words.empty()) {
      if (const QuorlitexCore::ComputationResults* results = current_results(*session)) {
        for (const QuorlitexCore::PathComment& comment : results->comments) {
          // Comments are stored as HTML. They are reduced to plain text so that a search for "b"
          // does not hit a <b> tag.
          const std::wstring plain =
              QTextDocumentFragment::fromHtml(QString::fromStdWString(comment.text)).toPlainText().toStdWString();
          if (QuorlitexCore::matches_search_tokens_wide(plain, words))
            filter.ids.insert(static_cast<std::uint32_t>(comment.id));
        }
        // An empty id set is also what clear() leaves behind, so a search without hits needs this
        // mark to differ from no search at all.
        if (filter.ids.empty()) filter.select_none();
      } else {
        log_problem(L"no results whose comments could be searched");
      }
    }
    QuorlitexCore::refresh_path_list(*session, m_session.get_options());
  });
}

// Stores the lower limit and keeps the range in order by pushing the upper one along. With the
// maximum at 50, a minimum of 80 sets the maximum box and its limit to 80 as well, giving the
// range 80 to 80.
void PathFilterFrame::set_minimum_distance(double value) {
  guarded(L"minimum length", [&] {
    QuorlitexCore::WritableSession session = m_session.write();
    auto& limits = QuorlitexCore::get_path_filter_state(session).specifications.distances;
    QDoubleSpinBox* minimum = m_distance_frame->minimum_spin_box();
    QDoubleSpinBox* maximum = m_distance_frame->maximum_spin_box();
    if (value > maximum->value()) {
      // Blocked so that set_maximum_distance() does not run in the middle of this change; its
      // limit is therefore written here by hand.
      const QSignalBlocker blocker(maximum);
      maximum->setValue(value);
      limits.maximum = value;
    }
    // The lowest value of the box stands for "no limit". With a box starting at 0, entering 0
    // removes the limit and entering 0.5 sets it.
    limits.minimum = value > minimum->minimum() ? std::optional<double>(value) : std::nullopt;
    QuorlitexCore::refresh_path_list(*session, m_session.get_options());
  });
}

// The mirror image of set_minimum_distance(): a maximum below the minimum pulls the minimum down.
// With the minimum at 30, a maximum of 10 gives the range 10 to 10.
void PathFilterFrame::set_maximum_distance(double value) {
  guarded(L"maximum length", [&] {
    QuorlitexCore::WritableSession session = m_session.write();
    auto& limits = QuorlitexCore::get_path_filter_state(session).specifications.distances;
    QDoubleSpinBox* minimum = m_distance_frame->minimum_spin_box();
    QDoubleSpinBox* maximum = m_distance_frame->maximum_spin_box();
    if (value < minimum->value()) {
      const QSignalBlocker blocker(minimum);
      minimum->setValue(value);
      limits.minimum = value;
    }
    // Here the highest value of the box stands for "no limit".
    limits.maximum = value < maximum->maximum() ? std::optional<double>(value) : std::nullopt;
    QuorlitexCore::refresh_path_list(*session, m_session.get_options());
  });
}

// Resets widgets and state within one write access and refreshes the path list once at the end.
// The widgets are changed under blockers, as each of their handlers would otherwise open its own
// write access and refresh the list again.
void PathFilterFrame::clear_all_filters() {
  guarded(L"clearing the filters", [&] {
    QuorlitexCore::WritableSession session = m_session.write();
    QDoubleSpinBox* minimum = m_distance_frame->minimum_spin_box();
    QDoubleSpinBox* maximum = m_distance_frame->maximum_spin_box();
    {
      const QSignalBlocker blocker(minimum);
      // The ends of the two ranges are the values that the distance handlers read as "no limit",
      // so the boxes agree with the cleared state.
      minimum->setValue(minimum->minimum());
    }
    {
      const QSignalBlocker blocker(maximum);
      maximum->setValue(maximum->maximum());
    }
    QuorlitexCore::PathFilterState& state = QuorlitexCore::get_path_filter_state(session);
    state.clear();
    {
      const QSignalBlocker blocker(m_comment_edit);
      m_comment_edit->clear();
    }
    state.clear();
    QuorlitexCore::refresh_path_list(*session, m_session.get_options());
    // The placeholders are refreshed only after the filters are empty, and the view is updated
    // last, from the finished path list.
    refresh_placeholders();
    m_update_view();
  });
}

// Builds the menu that shows and hides the filter widgets. An entry is checked while its widget is
// shown, and disabled while hiding the widget would conceal a filter in use. The caller takes over
// the menu.
QMenu* PathFilterFrame::build_filter_selection_menu() {
  auto* menu = new QMenu(this);
  const auto add_entry = [this, menu](const QString& text, QWidget& widget, bool enabled) {
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    // isHidden() tells whether the widget itself was hidden. isVisible() would also be false when
    // only a parent, such as a tab in the background, is not shown.
    action->setChecked(!widget.isHidden());
    action->setEnabled(enabled);
    QWidget* target = &widget;
    // The state is read when the entry is triggered, not when the menu is built, so triggering the
    // same entry twice shows and hides the widget in turn.
    connect(action, &QAction::triggered, this, [target] { target->setVisible(target->isHidden()); });
  };
  const auto add_box = [&](const QString& text, FilterComboBox* box) {
    const Filter* filter = filter_of(box);
    // A hidden box can be shown in any case, but a shown one can be hidden only while its filter
    // is inactive. The filter is used without a null check, so the similarity box goes through
    // add_entry() instead.
    add_entry(text, *box, box->isHidden() || !filter->active());
  };
  const Filter& intermediates = *filter_of(m_box.intermediates);
  const Filter& contexts = *filter_of(m_box.contexts);
  const Filter& layers = *filter_of(m_box.pcb_layers);

  add_box(QStringLiteral("Component"), m_box.components);
  menu->addSeparator();
  add_entry(QStringLiteral("Similarity"), *m_box.similarity, m_box.similarity->currentIndex() == 3);
  menu->addSeparator();
  add_box(QStringLiteral("Violation"), m_box.violations);
  add_box(QStringLiteral("User Tag"), m_box.user_tags);
  menu->addSeparator();
  add_box(QStringLiteral("Source"), m_box.sources);
  // An empty list offers nothing to filter by, so the entry is left out. If the filter is active
  // nevertheless, the entry stays so that its box can be reached.
  if (intermediates.rows() > 0 || intermediates.active()) add_box(QStringLiteral("Intermediate"), m_box.intermediates);
  add_box(QStringLiteral("Target"), m_box.targets);
  menu->addSeparator();
  // A single context leaves no choice, so the entry needs at least two rows; for layers one row is
  // enough.
  const bool with_contexts = contexts.rows() > 1 || contexts.active();
  const bool with_layers = layers.rows() > 0 || layers.active();
  if (with_contexts) add_box(QStringLiteral("Context"), m_box.contexts);
  if (with_layers) add_box(QStringLiteral("PCB Layer"), m_box.pcb_layers);
  // When both entries are missing, this separator is left out too, as it would directly follow the
  // previous one.
  if (with_contexts || with_layers) menu->addSeparator();
  add_box(QStringLiteral("Path ID"), m_box.path_ids);
  add_box(QStringLiteral("Path Type"), m_box.path_types);
  menu->addSeparator();
  add_box(QStringLiteral("Comment Author"), m_box.comment_authors);
  add_entry(QStringLiteral("Comment Content"), *m_comment_edit,
            m_comment_edit->isHidden() || m_comment_edit->text().isEmpty());
  menu->addSeparator();
  add_entry(QStringLiteral("Distance"), *m_distance_frame, m_distance_frame->isHidden() || !m_distance_frame->is_active());
  return menu;
}

void PathFilterFrame::show_filter_selection_menu() {
  std::unique_ptr<QMenu> menu(build_filter_selection_menu());
  // Declared after the menu and therefore destroyed before it, which matters as it was given the
  // menu's pointer. exec() returns only when the menu has closed, so both live long enough.
  PersistentContextMenuEventFilter keep_open(menu.get());
  menu->installEventFilter(&keep_open);
  menu->exec(QCursor::pos());
}

// Builds the Clear and Invert menu of one box. Both entries are enabled only while the filter is
// active: an inactive one has nothing to clear. For a box without a Filter they stay disabled and
// unconnected.
QMenu* PathFilterFrame::build_filter_context_menu(FilterComboBox& box) {
  auto* menu = new QMenu(this);
  const Filter* filter = filter_of(&box);
  const bool active = filter && filter->active();
  QAction* clear = menu->addAction(QStringLiteral("Clear"));
  QAction* invert = menu->addAction(QStringLiteral("Invert"));
  clear->setEnabled(active);
  invert->setEnabled(active);
  if (filter) {
    connect(clear, &QAction::triggered, this, [this, filter] { guarded(L"clearing a filter", filter->clear); });
    connect(invert, &QAction::triggered, this, [this, filter] { guarded(L"inverting a filter", filter->invert); });
  }
  return menu;
}

void PathFilterFrame::show_filter_context_menu(const QPoint& position, FilterComboBox& box) {
  // The menu has the frame as parent, which would keep it until the frame goes. The pointer
  // deletes it after each use, so that repeated right clicks don't pile up menus.
  std::unique_ptr<QMenu> menu(build_filter_context_menu(box));
  menu->exec(box.mapToGlobal(position));
}

QMenu* PathFilterFrame::build_distance_context_menu(QDoubleSpinBox& spin_box) {
  auto* menu = new QMenu(this);
  QAction* clear = menu->addAction(QStringLiteral("Clear"));
  QDoubleSpinBox* box = &spin_box;
  const bool is_minimum = box == m_distance_frame->minimum_spin_box();
  // Only the box is set here. Its valueChanged signal then runs the distance handler, which takes
  // the end of the range as "no limit" and refreshes the path list. A box already at that end
  // emits nothing, and nothing needs to change.
  connect(clear, &QAction::triggered, this,
          [box, is_minimum] { box->setValue(is_minimum ? box->minimum() : box->maximum()); });
  return menu;
}

void PathFilterFrame::show_distance_context_menu(const QPoint& position, QDoubleSpinBox& spin_box) {
  std::unique_ptr<QMenu> menu(build_distance_context_menu(spin_box));
  // The position of the request is relative to the spin box, while exec() expects screen
  // coordinates.
  menu->exec(spin_box.mapToGlobal(position));
}

}  // namespace quorlitex

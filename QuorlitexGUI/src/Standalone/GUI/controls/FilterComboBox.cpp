#include "QuorlitexGUI/src/Standalone/GUI/controls/FilterComboBox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QAbstractProxyModel>
#include <QSortFilterProxyModel>

namespace quorlitex {

FilterComboBoxLineEdit::FilterComboBoxLineEdit(QSortFilterProxyModel* model, FilterComboBox* combo)
    : m_model(model), m_combo(combo) {}

void FilterComboBoxLineEdit::clear_filter() {
  m_filter_text.clear();
  setText(QString());
  if (m_model) m_model->setFilterWildcard(QString());
}

void FilterComboBoxLineEdit::keyPressEvent(QKeyEvent* event) { QLineEdit::keyPressEvent(event); }

void FilterComboBoxLineEdit::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    m_combo->hidePopup();
    clear_filter();
    m_combo->refresh_placeholder();
    return;
  }
  QLineEdit::keyReleaseEvent(event);
  m_filter_text = text();
  if (m_model) m_model->setFilterWildcard(m_filter_text);
  m_combo->showPopup();
}

void FilterComboBoxLineEdit::focusOutEvent(QFocusEvent* event) {
  // The list opening takes the focus; the filter stays while it is open.
  if (event->reason() == Qt::PopupFocusReason) return;
  clear_filter();
  QLineEdit::focusOutEvent(event);
}

FilterComboBoxListKeys::FilterComboBoxListKeys(FilterComboBoxLineEdit* line_edit, QObject* parent)
    : QObject(parent), m_line_edit(line_edit) {}

bool FilterComboBoxListKeys::eventFilter(QObject* watched, QEvent* event) {
  // The list handles the key after the field.
  if (event->type() == QEvent::KeyPress) m_line_edit->keyPressEvent(static_cast<QKeyEvent*>(event));
  if (event->type() == QEvent::KeyRelease) m_line_edit->keyReleaseEvent(static_cast<QKeyEvent*>(event));
  return QObject::eventFilter(watched, event);
}

FilterComboBox::FilterComboBox(QWidget* parent, QSortFilterProxyModel* model) : QComboBox(parent) {
  setModel(model);
  connect(model, &QAbstractItemModel::dataChanged, this, [this] { on_data_changed(); });
  m_line_edit = new FilterComboBoxLineEdit(model, this);
  setLineEdit(m_line_edit);
  m_line_edit->setCompleter(nullptr);
  // The box's own list, not one made to replace it: Qt makes it whenever the current entry
  // changes or the box is restyled, and a second list would be built and restyled for nothing.
  m_view = qobject_cast<QListView*>(view());
  if (m_view) {
    // Entries of one line each: the list lays out from the first one's height instead of
    // measuring all of them (thousands of nets or components) on every restyle.
    m_view->setUniformItemSizes(true);
    // Long names keep their start, as in the other lists.
    m_view->setTextElideMode(Qt::ElideRight);
    m_view->installEventFilter(new FilterComboBoxListKeys(m_line_edit, m_view));
  }
  connect(this, &QComboBox::currentIndexChanged, this, [this] { on_index_changed(); });
  // The field starts as an empty search field, not with the first entry's text.
  on_index_changed();
}

QString FilterComboBox::summary_text() const {
  QAbstractItemModel* m = model();
  if (!m) return QString();
  const int current = currentIndex();
  if (current >= 0) {
    const QModelIndex index = m->index(current, 0);
    if (index.isValid() && (m->flags(index) & Qt::ItemIsSelectable))
      return m->data(index, Qt::DisplayRole).toString();
  }
  // The checked entries of the whole list: those the typed search hides count as well.
  if (auto* proxy = qobject_cast<QAbstractProxyModel*>(m); proxy && proxy->sourceModel()) m = proxy->sourceModel();
  QString s;
  std::int64_t left_out = 0;
  for (int row = 0; row < m->rowCount(); ++row) {
    const QModelIndex index = m->index(row, 0);
    const QVariant state = m->data(index, Qt::CheckStateRole);
    if (!state.isValid() || state.toInt() == 0) continue;
    const QString t = m->data(index, Qt::DisplayRole).toString();
    if (left_out == 0 && t.size() + s.size() + 2 < m_summary_length) {
      s += t + QStringLiteral(", ");
    } else {
      ++left_out;
    }
  }
  if (s.endsWith(QStringLiteral(", "))) s.chop(2);
  if (left_out > 0) {
    if (!s.isEmpty()) s += QStringLiteral(", ");
    s += QStringLiteral("... (+%1 more)").arg(left_out);
  }
  return s;
}

void FilterComboBox::set_default_placeholder(const QString& text) {
  m_line_edit->set_default_placeholder_text(text);
  m_line_edit->setPlaceholderText(text);
}

void FilterComboBox::refresh_placeholder() {
  const QString summary = summary_text();
  m_line_edit->setPlaceholderText(summary.isEmpty() ? m_line_edit->default_placeholder() : summary);
}

void FilterComboBox::keyPressEvent(QKeyEvent* event) { m_line_edit->keyPressEvent(event); }

void FilterComboBox::keyReleaseEvent(QKeyEvent* event) { m_line_edit->keyReleaseEvent(event); }

void FilterComboBox::on_data_changed() {
  refresh_placeholder();
  setCurrentText(m_line_edit->filter_text());
}

void FilterComboBox::on_index_changed() { setCurrentText(m_line_edit->filter_text()); }

}  // namespace quorlitex

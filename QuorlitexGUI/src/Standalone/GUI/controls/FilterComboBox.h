#pragma once
// A combo box over a proxy model of checkable entries: its edit field filters the entries as a
// wildcard pattern, and when empty its placeholder summarises the checked entries.

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QString>
#include <cstdint>

class QSortFilterProxyModel;

namespace quorlitex {

class FilterComboBox;

class FilterComboBoxLineEdit : public QLineEdit {
 public:
  FilterComboBoxLineEdit(QSortFilterProxyModel* model, FilterComboBox* combo);

  // Empties the field and the proxy's filter (all entries shown).
  void clear_filter();
  const QString& filter_text() const { return m_filter_text; }
  const QString& default_placeholder() const { return m_default_placeholder; }
  void set_default_placeholder_text(const QString& text) { m_default_placeholder = text; }

  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QSortFilterProxyModel* m_model;
  QString m_filter_text;
  QString m_default_placeholder;
  FilterComboBox* m_combo;
};

// Keys pressed in the open list reach the search field as well.
class FilterComboBoxListKeys : public QObject {
 public:
  FilterComboBoxListKeys(FilterComboBoxLineEdit* line_edit, QObject* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FilterComboBoxLineEdit* m_line_edit;
};

class FilterComboBox : public QComboBox {
 public:
  FilterComboBox(QWidget* parent, QSortFilterProxyModel* model);

  // The selectable current entry's text, else the checked entries' texts (of the proxy's
  // whole source list) joined by ", " up to the maximum length, then "... (+N more)" for those
  // left out.
  QString summary_text() const;
  void set_summary_length(std::int64_t length) { m_summary_length = length; }
  std::int64_t summary_length() const { return m_summary_length; }
  void set_default_placeholder(const QString& text);
  void refresh_placeholder();

  FilterComboBoxLineEdit* filter_line_edit() const { return m_line_edit; }
  // The open list: the box's own popup list.
  QListView* filter_view() const { return m_view; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void on_data_changed();
  void on_index_changed();

  FilterComboBoxLineEdit* m_line_edit = nullptr;
  QListView* m_view = nullptr;
  std::int64_t m_summary_length = 20;
};

}  // namespace quorlitex

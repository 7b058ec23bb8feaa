#pragma once
// A header that draws group captions spanning several sections above the captions of single
// sections. The cells come from a separate header model (every cell in row 0, children as
// columns below their parent); the sections stay those of the table's own model.

#include <QHeaderView>

#include <memory>

class QStandardItemModel;

namespace quorlitex {

class HierarchicalHeaderView : public QHeaderView {
  Q_OBJECT

 public:
  HierarchicalHeaderView(Qt::Orientation orientation, QWidget* parent);
  ~HierarchicalHeaderView() override;

  // Stores the header model (not owned), replacing a previous one.
  void set_header_model(QStandardItemModel* model);
  QStandardItemModel* header_model() const;
  // The logical section whose leaf cell lies under the position; -1 on a spanning cell or
  // without a leaf.
  int hit_test(const QPoint& position) const;
  int hovered_section() const;
  int pressed_section() const;
  void initialise_sections(int first, int last) { initializeSections(first, last); }

 public Q_SLOTS:
  void OnSectionResized(int columnIndex);

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  QSize sectionSizeFromContents(int logicalIndex) const override;

 private:
  struct Private;
  std::unique_ptr<Private> d;
};

class HierarchicalHeaderViewFactory {
 public:
  virtual ~HierarchicalHeaderViewFactory() = default;
  // A new view owned by the caller.
  virtual HierarchicalHeaderView* create(Qt::Orientation orientation, QWidget* parent) const;
};

// Sets the table model on the header, stores the header model and initialises every section
// of the table model. `view` must come from the factory.
void install_hierarchical_header(QHeaderView* view, QAbstractItemModel* table_model,
                                 QStandardItemModel* header_model);

}  // namespace quorlitex

// The rows and editors of the report elements in the documentation dialog.

#include <QAction>
#include <QButtonGroup>
#include <QFile>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuHost.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuPdfElement.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {
namespace {

// Plain pointer set through set_docu_host; nothing here takes ownership. It may be null, so
// callers of docu_host in these editors test the result and skip the host's part when there is
// none.
DocuHost* current_host = nullptr;

// The message is dropped when no logger is available.
void log_info(const QString& text) {
  if (KestUtil::Logger* logger = KestUtil::get_logger()) logger->log_info(L"Quorlitex", text.toStdWString());
}

QToolButton* header_button(QWidget* parent, const char* icon, int icon_size) {
  auto* b = new QToolButton(parent);
  b->setIcon(docu_icon(QString::fromLatin1(icon)));
  b->setIconSize(QSize(icon_size, icon_size));
  b->setFixedSize(28, 28);
  b->setFocusPolicy(Qt::StrongFocus);
  b->setProperty("AbstractButton", true);
  return b;
}

// True for children of a group that carries a role. build_row uses it to withdraw the move, rename
// and remove controls, so such a group keeps its content and order in the dialog.
bool parent_is_automatic_group(const DocuAbstract& e) {
  DocuSection* p = e.parent();
  DocuGroup* g = p != nullptr ? p->as_group() : nullptr;
  return g != nullptr && g->role() != DocuRole::None;
}

// Reached from build_row through create_editor, so nested groups recurse until the innermost rows
// exist. The parent has to be set before build_row, which reads it both for the locking test and
// for the section its buttons report to. The arrows come last because their state depends on
// neighbours whose rows must already exist.
void create_group_editor(DocuGroup& g) {
  for (const auto& c : g.children()) {
    c->set_parent(&g);
    build_row(*c, g.content_layout());
  }
  g.update_arrows();
}

// Each edit copies the whole plain text back into the element. The editor is sender and context of
// the connection, so the connection ends with the editor.
void create_text_editor(DocuText& t) {
  auto* edit = new QPlainTextEdit(t.text());
  t.content_layout()->addWidget(edit);
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, docu_slot(edit, [&t, edit] { t.set_text(edit->toPlainText()); }));
}

void create_check_editor(DocuCheck& c) {
  auto* box = new QCheckBox(c.label());
  box->setChecked(c.checked());
  c.content_layout()->addWidget(box);
  // `clicked` reports user clicks but not setChecked calls, so filling the box from the element
  // doesn't apply the setting again.
  QObject::connect(box, &QCheckBox::clicked, box, docu_slot(box, [&c](bool checked) {
                     c.set_checked(checked);
                     if (DocuHost* h = docu_host()) h->apply_document_setting(c.role(), checked ? 1 : 0);
                   }));
}

// Builds one button per option and stores the option's position as the selection; the same
// position goes to the host as the value of the setting for this role.
void create_radio_editor(DocuRadio& r) {
  const int n = static_cast<int>(r.options().size());
  // An out-of-range selection is corrected in the element itself, not just on screen: with three
  // options, a stored 5 or -1 becomes 0.
  if (r.selected() < 0 || r.selected() >= n) r.set_selected(0);
  if (n == 0) return;
  // Radio buttons exclude each other among siblings of one parent. Giving them the content box as
  // parent from the start makes that hold already for the setChecked calls below.
  QWidget* owner = r.row().content;
  for (int i = 0; i < n; ++i) {
    auto* button = new QRadioButton(r.options()[static_cast<std::size_t>(i)].text, owner);
    button->setEnabled(r.options()[static_cast<std::size_t>(i)].enabled);
    button->setChecked(i == r.selected());
    r.content_layout()->addWidget(button);
    QObject::connect(button, &QRadioButton::clicked, button, docu_slot(button, [&r, i] {
                       r.set_selected(i);
                       if (DocuHost* h = docu_host()) h->apply_document_setting(r.role(), i);
                     }));
  }
}

// Unlike `clicked`, currentIndexChanged also fires for changes made by code. The connection is
// therefore made after the items and the initial index are in place; made earlier, opening the
// dialog would write settings back to the host.
void create_combo_editor(DocuCombo& c) {
  auto* box = new QComboBox;
  box->setMinimumWidth(200);
  box->addItems(c.options());
  // Filling an empty combo box already selects its first item, so for an invalid stored index only
  // the element has to be brought to 0.
  if (c.selected() < 0 || c.selected() >= c.options().size())
    c.set_selected(0);
  else
    box->setCurrentIndex(c.selected());
  QObject::connect(box, &QComboBox::currentIndexChanged, box, docu_slot(box, [&c](int index) {
                     c.set_selected(index);
                     if (DocuHost* h = docu_host()) h->apply_document_setting(c.role(), index);
                   }));
  auto* line = new QHBoxLayout;
  line->addWidget(box);
  line->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  c.content_layout()->addLayout(line);
}

// Edits the picture and its width. The role decides the unit: a company logo is sized in
// millimetres from 10 to 100, other images in percent from 1 to 100.
void create_image_editor(DocuImage& image) {
  auto* column = new QVBoxLayout;
  auto* path = new QLineEdit(image.path());
  path->setEnabled(false);
  path->setObjectName(QStringLiteral("imagePath"));
  auto* load = new QPushButton(QStringLiteral("Load Image"));
  auto* top = new QHBoxLayout;
  top->addWidget(path);
  top->addWidget(load);
  column->addLayout(top);
  const bool logo = image.role() == DocuRole::CompanyLogo;
  auto* spin = new QSpinBox;
  // The range must be set before the value, because setValue clamps to the current range. With the
  // spin box's default upper limit of 99, a stored width of 100 would show as 99.
  spin->setRange(logo ? 10 : 1, 100);
  {
    const QSignalBlocker block(spin);
    spin->setValue(image.width());
  }
  spin->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(QStringLiteral("Width:")));
  bottom->addWidget(spin);
  bottom->addWidget(new QLabel(logo ? QStringLiteral("mm") : QStringLiteral("%")));
  bottom->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  column->addLayout(bottom);
  image.content_layout()->addLayout(column);
  // The path is read back from the element instead of from the file dialog, so after a cancelled
  // or failed load the line still shows the previous image.
  QObject::connect(load, &QPushButton::clicked, load, docu_slot(load, [&image, path] {
                     image.load_image();
                     path->setText(image.path());
                   }));
  QObject::connect(spin, &QSpinBox::valueChanged, spin, docu_slot(spin, [&image](int v) { image.set_width(v); }));
}

// Returns the layout's last item if it is a spacer, otherwise null; an empty layout also gives
// null. The item stays in the layout, so a caller that wants it gone must both remove and delete
// it.
QSpacerItem* trailing_spacer(QVBoxLayout* layout) {
  const int n = layout->count();
  return n > 0 ? layout->itemAt(n - 1)->spacerItem() : nullptr;
}

}  // namespace

DocuHost* docu_host() { return current_host; }

// Must be called while an exception is being handled: the bare `throw` below rethrows the current
// one to find its text, and without one the program terminates. Exceptions not derived from
// std::exception keep the text "unknown failure".
void docu_slot_failed(QObject* control) {
  QString what = QStringLiteral("unknown failure");
  try {
    throw;
  } catch (const std::exception& e) {
    what = QString::fromLocal8Bit(e.what());
  } catch (...) {
  }
  if (KestUtil::Logger* logger = KestUtil::get_logger())
    logger->log_warning(L"Quorlitex", (QStringLiteral("Documentation control failed: ") + what).toStdWString());
  // The failed control is disabled so that the user can't trigger the same failure again. A
  // control is either a widget or a menu action, hence the two casts.
  if (auto* w = qobject_cast<QWidget*>(control)) w->setEnabled(false);
  if (auto* a = qobject_cast<QAction*>(control)) a->setEnabled(false);
}
void set_docu_host(DocuHost* host) { current_host = host; }

// Prefers the image store of the running application and falls back to the Qt resource when there
// is no Base or factory yet; "arrow_up" then becomes ":/Images/arrow_up.png".
QIcon docu_icon(const QString& name) {
  if (Base* base = Base::instance())
    if (QtFactory* f = base->factory()) return f->images().icon(name);
  return QIcon(QStringLiteral(":/Images/") + name + QStringLiteral(".png"));
}

// Check, radio and combo rows show their bare name. Other kinds put a word before it, so a text
// named Intro reads "Text: Intro", and an unnamed one just "Text". A group reads "Subchapter"
// without a role and "Group" with one.
QString row_label(const DocuAbstract& e) {
  QString word;
  switch (e.kind()) {
    case DocuKind::Check:
    case DocuKind::Radio:
    case DocuKind::Combo:
      return e.name();
    case DocuKind::Group: word = e.role() == DocuRole::None ? QStringLiteral("Subchapter") : QStringLiteral("Group"); break;
    case DocuKind::Table: word = QStringLiteral("Table"); break;
    case DocuKind::Text: word = QStringLiteral("Text"); break;
    case DocuKind::Image: word = QStringLiteral("Image"); break;
    case DocuKind::PDF: word = QStringLiteral("PDF"); break;
    case DocuKind::Selection: word = QStringLiteral("Selection"); break;
    default: break;
  }
  return e.name().isEmpty() ? word : word + QStringLiteral(": ") + e.name();
}

// Changes name and label together; setting the name alone would leave an existing row showing the
// old text. An element without a row just gets the name.
void set_element_name(DocuAbstract& e, const QString& name) {
  e.set_name(name);
  if (e.row().label) e.row().label->setText(row_label(e));
}

// The arrows can be missing, since build_row leaves out both when either move direction is barred,
// and hidden elements have no row.
void set_arrows_enabled(DocuAbstract& e, bool up, bool down) {
  if (e.row().up) e.row().up->setEnabled(up);
  if (e.row().down) e.row().down->setEnabled(down);
}

void toggle_included(DocuAbstract& e) {
  // The button is checkable, so by the time its click arrives it has already flipped and holds the
  // new state. Without a button the stored flag is inverted instead.
  const bool on = e.row().visibility ? e.row().visibility->isChecked() : !e.included();
  e.set_included(on);
  if (e.row().visibility)
    e.row().visibility->setIcon(docu_icon(on ? QStringLiteral("visibility_shown") : QStringLiteral("visibility_hidden")));
  // Just the content is disabled. The header stays usable, so an excluded element can be included
  // again or moved.
  if (e.row().content) e.row().content->setEnabled(on);
}

// Builds the header and content box of one element, fills the content through create_editor and
// appends the frame to `layout`. Which header buttons appear depends on the element's no_* flags,
// so these must be final before the header is put together. The caller sets the parent beforehand
// and calls update_arrows afterwards. Hidden elements get no row.
void build_row(DocuAbstract& e, QVBoxLayout* layout) {
  if (e.kind() == DocuKind::Hidden || layout == nullptr) return;
  if (parent_is_automatic_group(e)) {
    e.set_no_move_up();
    e.set_no_move_down();
    e.set_no_move_menu();
    e.set_no_rename();
    e.set_no_remove();
  }
  DocuRowWidgets& row = e.row();
  // Forgets the handles of an earlier row, so that a button left out this time reads as null
  // instead of pointing to the old one.
  row = DocuRowWidgets{};
  auto* frame = new QFrame;
  row.frame = frame;
  auto* header = new QGroupBox(frame);
  row.header = header;
  auto* line = new QHBoxLayout(header);
  line->setContentsMargins(4, 4, 4, 4);
  line->setSpacing(6);
  DocuSection* section = e.parent();
  // Ties a button to one action code of DocuSection::element_action. The section is captured when
  // the row is built, so an element that changes its section needs a new row; with the old one,
  // the former section would not find the element and would ignore the click.
  const auto act = [&e, section](QObject* control, int action) {
    return docu_slot(control, [&e, section, action] {
      if (section != nullptr) section->element_action(&e, action);
    });
  };
  if (!e.no_visibility_toggle()) {
    row.visibility = header_button(header, e.included() ? "visibility_shown" : "visibility_hidden", 20);
    row.visibility->setCheckable(true);
    row.visibility->setChecked(e.included());
    line->addWidget(row.visibility);
    QObject::connect(row.visibility, &QToolButton::clicked, row.visibility, act(row.visibility, 0));
  }
  row.label = new QLabel(row_label(e), header);
  line->addWidget(row.label);
  line->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  // The arrows come as a pair: barring one direction removes both. Which of the two is usable at
  // the element's position is decided later by update_arrows.
  if (!e.no_move_up() && !e.no_move_down()) {
    row.up = header_button(header, "arrow_up", 16);
    row.down = header_button(header, "arrow_down", 16);
    line->addWidget(row.up);
    line->addWidget(row.down);
    QObject::connect(row.up, &QToolButton::clicked, row.up, act(row.up, 1));
    QObject::connect(row.down, &QToolButton::clicked, row.down, act(row.down, 2));
  }
  if (!e.no_move_menu()) {
    row.move = header_button(header, "docu_move", 20);
    row.move->setPopupMode(QToolButton::InstantPopup);
    row.move->setAutoRaise(true);
    row.move_menu = new QMenu(row.move);
    row.move->setMenu(row.move_menu);
    line->addWidget(row.move);
  }
  if (!e.no_rename()) {
    row.rename = header_button(header, "button_edit", 20);
    line->addWidget(row.rename);
    QObject::connect(row.rename, &QToolButton::clicked, row.rename, act(row.rename, 3));
  }
  // Tables that the host reports as predefined get their tools menu switched on here, because that
  // menu holds the command to reset their automatic values. This has to happen before the flag is
  // tested below.
  if (e.kind() == DocuKind::Table) {
    DocuHost* h = docu_host();
    if (h != nullptr && h->is_predefined_table(static_cast<const DocuTable*>(&e))) e.clear_no_tools_menu();
  }
  if (!e.no_tools_menu()) {
    row.tools = header_button(header, "display_computational", 20);
    row.tools->setPopupMode(QToolButton::InstantPopup);
    row.tools->setAutoRaise(true);
    auto* menu = new QMenu(row.tools);
    if (DocuGroup* g = e.as_group()) {
      const char* texts[] = {"Add Text", "Add Image", "Add Table"};
      // The menu position plus one is the type code of add_element: "Add Text" is 1, "Add Image" 2
      // and "Add Table" 3. Reordering the texts would change what each entry creates. Code 0, a
      // group, isn't offered, so this menu doesn't nest groups.
      for (int i = 0; i < 3; ++i) {
        QAction* a = menu->addAction(QString::fromLatin1(texts[i]));
        QObject::connect(a, &QAction::triggered, a, docu_slot(a, [g, i] { g->add_element(i + 1); }));
      }
    } else if (e.kind() == DocuKind::Table) {
      auto* table = static_cast<DocuTable*>(&e);
      QAction* a = menu->addAction(QStringLiteral("Reset Automatic Values"));
      QObject::connect(a, &QAction::triggered, a, docu_slot(a, [table] {
                         if (DocuHost* host = docu_host()) host->reset_table(table);
                       }));
    }
    row.tools->setMenu(menu);
    line->addWidget(row.tools);
  }
  if (!e.no_remove()) {
    row.remove = header_button(header, "button_remove", 20);
    line->addWidget(row.remove);
    QObject::connect(row.remove, &QToolButton::clicked, row.remove, act(row.remove, 4));
  }
  header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  header->setProperty("AbstractHeader", true);
  auto* content = new QGroupBox(frame);
  row.content = content;
  auto* content_layout = new QVBoxLayout(content);
  if (e.kind() == DocuKind::Group) content_layout->setSpacing(16);
  row.content_layout = content_layout;
  content->setEnabled(e.included());
  content->setProperty("AbstractContent", true);
  if (e.kind() == DocuKind::Group) {
    header->setProperty(e.has_role() ? "OperationGroupHeader" : "GroupHeader", true);
    content->setProperty("GroupContent", true);
  } else if (e.has_role()) {
    header->setProperty("OperationHeader", true);
  }
  auto* rows = new QVBoxLayout(frame);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->addWidget(header);
  rows->addWidget(content);
  // An explicit hide survives the later showing of the page; without it the frame would appear
  // together with its parent.
  if (!e.shown()) frame->hide();
  // These kinds are held to their preferred height, while the others may take up spare height on
  // the page. update_stretch adds an expanding spacer when no visible row is there to take it.
  switch (e.kind()) {
    case DocuKind::Image:
    case DocuKind::Check:
    case DocuKind::Radio:
    case DocuKind::Combo:
    case DocuKind::PDF:
      content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
      frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
      break;
    default:
      break;
  }
  // Needs row.content_layout set above, since create_editor gives up without a content layout. For
  // a group this call builds the rows of its children.
  e.create_editor();
  layout->addWidget(frame);
}

// Picks the editor by kind. Elements whose row hasn't been built have no content layout and are
// left alone, so calling this too early does nothing.
void DocuAbstract::create_editor() {
  if (content_layout() == nullptr) return;
  switch (kind()) {
    case DocuKind::Group: create_group_editor(static_cast<DocuGroup&>(*this)); break;
    case DocuKind::Text: create_text_editor(static_cast<DocuText&>(*this)); break;
    case DocuKind::Check: create_check_editor(static_cast<DocuCheck&>(*this)); break;
    case DocuKind::Radio: create_radio_editor(static_cast<DocuRadio&>(*this)); break;
    case DocuKind::Combo: create_combo_editor(static_cast<DocuCombo&>(*this)); break;
    case DocuKind::Image: create_image_editor(static_cast<DocuImage&>(*this)); break;
    case DocuKind::PDF: create_pdf_editor(static_cast<DocuPDF&>(*this)); break;
    case DocuKind::Selection: static_cast<DocuSelection&>(*this).build_editor(content_layout()); break;
    case DocuKind::Table: static_cast<DocuTable&>(*this).build_editor(content_layout()); break;
    default: break;
  }
}

// Builds the page of a chapter from scratch, with the rows of its children. The page is created
// even if it is hidden or no tool box is given; it then has no parent widget and is deleted by the
// chapter's destructor.
void DocuChapter::build_page(QToolBox* tool_box) {
  delete page_.data();
  auto* page = new QWidget;
  page_ = page;
  auto* layout = new QVBoxLayout;
  layout->setSpacing(16);
  // Has to be stored before the rows are built, because update_stretch reaches the layout through
  // content_layout().
  page_layout_ = layout;
  for (const auto& c : children()) {
    c->set_parent(this);
    build_row(*c, layout);
  }
  update_arrows();
  update_stretch();
  // The rows were added to a layout without a widget; installing it makes the page their parent,
  // and so their owner.
  page->setLayout(layout);
  page->setEnabled(included());
  if (!hidden_page() && tool_box != nullptr) tool_box->addItem(page, QIcon(), name());
}

// A swap needs the consent of both partners: a child may move up if neither it nor its predecessor
// is barred from moving up, and likewise downwards. With a locked child first and two free ones
// after it, the second child can move down but not up, and the third can move up but not down.
void DocuSection::update_arrows() {
  const std::size_t n = children_.size();
  for (std::size_t i = 0; i < n; ++i) {
    DocuAbstract& c = *children_[i];
    const bool up = i > 0 && !c.no_move_up() && !children_[i - 1]->no_move_up();
    const bool down = i + 1 < n && !c.no_move_down() && !children_[i + 1]->no_move_down();
    set_arrows_enabled(c, up, down);
  }
}

// Keeps exactly one expanding spacer at the end of a chapter page while no child claims the spare
// height, which pushes the rows to the top. As soon as one child does, the spacer goes, or it
// would compete for the space. An empty chapter counts as having no such child. Groups return at
// once.
void DocuSection::update_stretch() {
  if (as_chapter() == nullptr) return;
  QVBoxLayout* layout = content_layout();
  if (layout == nullptr) return;
  const bool all = std::all_of(children_.begin(), children_.end(), [](const auto& c) { return c->test(); });
  QSpacerItem* last = trailing_spacer(layout);
  if (all) {
    if (last == nullptr) layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  } else if (last != nullptr) {
    layout->removeItem(last);
    delete last;
  }
}

// Creates an element by type code, appends it and, if the section's layout exists, builds its row.
// Without a layout only the data changes, and the row follows when the page is built. An unknown
// code returns null and adds nothing. The returned pointer is owned by the section.
DocuAbstract* DocuSection::add_element(int type) {
  std::unique_ptr<DocuAbstract> e;
  DocuHost* host = docu_host();
  switch (type) {
    case 0:
      e = std::make_unique<DocuGroup>(file_dialog_,
                                      host != nullptr ? host->default_section_name(DocuKind::Group) : QString(),
                                      DocuRole::None);
      break;
    case 1: e = std::make_unique<DocuText>(); break;
    case 2: e = std::make_unique<DocuImage>(file_dialog_, QString(), DocuRole::None, 80); break;
    case 3: e = std::make_unique<DocuTable>(2, QString(), DocuRole::None); break;
    case 4: e = std::make_unique<DocuPDF>(file_dialog_); break;
    default: return nullptr;
  }
  DocuAbstract* added = append(std::move(e));
  QVBoxLayout* layout = content_layout();
  if (layout != nullptr) {
    if (as_chapter() != nullptr) {
      // The new row goes to the end of the layout, so the spacer must be taken out first or the
      // row would land below it. update_stretch puts one back if it is still needed.
      if (QSpacerItem* last = trailing_spacer(layout)) {
        layout->removeItem(last);
        delete last;
      }
    }
    build_row(*added, layout);
    update_arrows();
    update_stretch();
    // A group's demand for height depends on its children, so a new child can change whether the
    // chapter above needs its spacer.
    if (DocuGroup* g = as_group())
      if (DocuSection* above = g->parent()) above->update_stretch();
  }
  return added;
}

// Handles the header buttons wired in build_row: 0 toggles inclusion, 1 moves up, 2 moves down, 3
// renames and 4 removes. An element that isn't a direct child of this section is ignored.
void DocuSection::element_action(DocuAbstract* element, int action) {
  const int i = index_of(element);
  if (i < 0) return;
  const auto index = static_cast<std::size_t>(i);
  QVBoxLayout* layout = content_layout();
  DocuHost* host = docu_host();
  switch (action) {
    case 0:
      toggle_included(*element);
      break;
    case 1:
    case 2: {
      const bool up = action == 1;
      // The first child can't go up nor the last one down; with three children, index 2 stops here
      // because 2 + 1 reaches the size.
      if (up ? index == 0 : index + 1 >= children_.size()) return;
      const std::size_t other = up ? index - 1 : index + 1;
      swap_children(index, other);
      if (layout != nullptr && element->row().frame) {
        const int pos = layout->indexOf(element->row().frame.data());
        if (pos >= 0) {
          layout->removeWidget(element->row().frame);
          // Positions count after the removal. A row at 3 goes up by inserting at 2. Going down,
          // its neighbour has slipped from 4 to 3, so inserting at 4 puts the row behind it.
          layout->insertWidget(up ? pos - 1 : pos + 1, element->row().frame);
        }
      }
      update_arrows();
      break;
    }
    case 3: {
      if (host == nullptr) return;
      const std::optional<QString> name = host->ask_text(QStringLiteral("Enter new Element Name:"), element->name());
      // No value means the question was cancelled, which is different from an empty answer; the
      // latter is refused with a message.
      if (!name) return;
      if (name->isEmpty()) {
        host->refuse(QStringLiteral("Empty names aren't allowed."));
        return;
      }
      // Group names have to be available according to the host; names of other kinds aren't
      // checked and may repeat.
      if (element->kind() == DocuKind::Group && !host->is_name_available(element->kind(), *name)) {
        host->refuse(QStringLiteral("This name is already in use."));
        return;
      }
      set_element_name(*element, *name);
      return;
    }
    case 4: {
      // The frame outlives the element until the event loop deletes it, so it is taken out of the
      // layout and hidden now. Otherwise it would stay visible until then.
      if (layout != nullptr && element->row().frame) {
        layout->removeWidget(element->row().frame);
        element->row().frame->hide();
      }
      // `element` is dangling from here on; the steps that follow work on the section and the
      // host.
      erase(index);  // the element's destructor deletes its row later
      update_arrows();
      update_stretch();
      if (DocuGroup* g = as_group())
        if (DocuSection* above = g->parent()) above->update_stretch();
      break;
    }
    default:
      return;
  }
  if (host != nullptr) host->update_move_menus();
}

// Passes its own children as the top level, so the subchapters offered as targets are the groups
// of this section.
void DocuSection::refresh_move_menus(const DocuChapterList& chapters) {
  for (const auto& c : children_) refresh_move_menu(*c, chapters, children_);
}

// Rebuilds the "move" menu of one element from the current chapters and groups. The entries keep
// raw pointers to their targets, so the menu has to be rebuilt after a chapter or group is
// destroyed and before it is used again.
void refresh_move_menu(DocuAbstract& e, const DocuChapterList& chapters, const DocuElementList& top_level) {
  QToolButton* button = e.row().move;
  QMenu* menu = e.row().move_menu;
  if (button == nullptr || menu == nullptr) return;
  // actions() returns a copy of the list, so removing and deleting entries doesn't disturb the
  // loop.
  for (QAction* a : menu->actions()) {
    menu->removeAction(a);
    delete a;
  }
  DocuSection* parent = e.parent();
  std::vector<DocuChapter*> targets;
  // Fixed sections neither give up nor receive elements. The parent of an element inside a group
  // is the group, so for such an element its own chapter is offered too, which is the way out of
  // the group.
  for (const auto& c : chapters)
    if (c.get() != parent && parent != nullptr && !parent->is_fixed() && !c->is_fixed()) targets.push_back(c.get());
  std::vector<DocuGroup*> groups;
  // Targets are groups without a role, other than the one the element is already in. Groups get
  // none, so the menu can't nest one subchapter in another.
  if (e.kind() != DocuKind::Group)
    for (const auto& t : top_level)
      if (DocuGroup* g = t->as_group())
        if (t.get() != &e && g->role() == DocuRole::None && static_cast<DocuSection*>(g) != parent)
          groups.push_back(g);
  if (targets.empty() && (e.kind() == DocuKind::Group || groups.empty())) {
    button->setEnabled(false);
    return;
  }
  button->setEnabled(true);
  for (DocuChapter* c : targets) {
    QAction* a = menu->addAction(QStringLiteral("Move to Chapter '") + c->name() + QStringLiteral("'"));
    // The source section is asked for when the entry is chosen, not when the menu is built.
    QObject::connect(a, &QAction::triggered, a, docu_slot(a, [&e, c] {
                       if (DocuHost* h = docu_host()) h->move_element(e.parent(), &e, c);
                     }));
  }
  menu->addSeparator();
  if (DocuGroup* g = e.as_group()) {
    for (const auto& child : g->children()) refresh_move_menu(*child, chapters, top_level);
    return;
  }
  for (DocuGroup* g : groups) {
    QAction* a = menu->addAction(QStringLiteral("Move to subchapter '") + g->name() + QStringLiteral("'"));
    QObject::connect(a, &QAction::triggered, a, docu_slot(a, [&e, g] {
                       if (DocuHost* h = docu_host()) h->move_element(e.parent(), &e, g);
                     }));
  }
}

// Lets the user pick a picture and stores it with its path. Without a file dialog, after a cancel
// or for a file that can't be decoded, the element keeps the image it had; the last case is also
// logged.
void DocuImage::load_image() {
  if (file_dialog_ == nullptr) return;
  DocuHost* h = docu_host();
  const std::optional<QString> file = file_dialog_->getOpenFileName(
      QStringLiteral("Load Image"),
      QStringLiteral("Supported Formats (*.bmp *.gif *.jpg *.jpeg *.png *.pbm *.pgm *.ppm *.xbm *.xpm)"),
      FileDialog::Kind::Documentation, h != nullptr ? h->dialog() : nullptr);
  if (!file) return;
  QImage picture;
  if (!picture.load(*file)) {
    log_info(QStringLiteral("Image '") + *file + QStringLiteral("' could not be loaded."));
    return;
  }
  set_image(*file, picture);
}

}  // namespace quorlitex

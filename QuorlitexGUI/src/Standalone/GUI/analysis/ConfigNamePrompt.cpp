/*
 * Asks for configuration names in modal dialogs and hands the answers back without changing the
 * session. Each prompt resolves the selection, builds a dialog through the factory, runs it and
 * reads the widgets before the dialog is destroyed. A missing selection, a cancelled dialog and an
 * empty name all give the same empty result, so callers need a single test.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigNamePrompt.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

// "OK" and "Cancel" after an expanding spacer; returns "OK".
QPushButton* add_button_row(QtFactory& factory, QDialog& dialog, QBoxLayout& layout) {
  // OK is handed back so that each prompt can tie its enabled state to its own name field.
  QHBoxLayout* row = factory.CreateHBoxLayout(LayoutMargins::Normal, LayoutSpacing::Normal);
  row->addSpacerItem(factory.CreateSpacer(-1));
  QPushButton* ok = factory.CreatePushButton(QStringLiteral("OK"), ButtonType::Default);
  QPushButton* cancel = factory.CreatePushButton(QStringLiteral("Cancel"), ButtonType::Default);
  // The row belongs to no widget until the caller installs the layout, so the buttons are given to
  // the dialog here, which then owns and deletes them.
  ok->setParent(&dialog);
  cancel->setParent(&dialog);
  row->addWidget(ok);
  row->addWidget(cancel);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  layout.addLayout(row);
  return ok;
}

}  // namespace

ConfigNamePromptQT::ConfigNamePromptQT(QuorlitexCore::ActiveSession& session, QtFactory& factory)
    : m_session(session), m_factory(factory) {}

ConfigNamePrompt::NewConfiguration ConfigNamePromptQT::PromptForNewConfiguration() {
  const QuorlitexCore::Session& session = m_session.read();
  const QuorlitexCore::ResolvedSelection resolved =
      session.resolve_selection(session.m_session_view.get_config_selection());
  if (!resolved.domain) return {};

  std::unique_ptr<QDialog> dialog = m_factory.CreateDialog(QStringLiteral(" "));
  QLineEdit* name = m_factory.CreateLineEdit(QStringLiteral("New Configuration"), 250);
  name->setParent(dialog.get());
  QComboBox* copy = m_factory.CreateComboBox(nullptr, ComboBoxType::Default);
  copy->setParent(dialog.get());
  // Ignoring the width hint keeps a long configuration name from widening the dialog, whose size
  // is fixed to the layout's hint below.
  copy->setSizePolicy(QSizePolicy::Ignored, copy->sizePolicy().verticalPolicy());
  // The empty entry comes first and is therefore current at the start; it means no copy, as
  // copy_from is filled only from a non-empty text.
  copy->addItem(QString());
  for (const KestElectrics::Config& config : resolved.domain->configs_const())
    copy->addItem(KestUtil::to_qstring(config.name()));

  QFormLayout* form = m_factory.CreateFormLayout(LayoutMargins::Normal, LayoutSpacing::Normal);
  form->addRow(QStringLiteral("Configuration Name:"), name);
  form->addRow(QStringLiteral("Copy From:"), copy);
  QVBoxLayout* layout = m_factory.CreateVBoxLayout(LayoutMargins::Normal, LayoutSpacing::Normal);
  layout->addLayout(form);
  QPushButton* ok = add_button_row(m_factory, *dialog, *layout);
  QObject::connect(name, &QLineEdit::textChanged, ok, [ok](const QString& text) { ok->setEnabled(!text.isEmpty()); });
  layout->setSizeConstraint(QLayout::SetFixedSize);
  dialog->setLayout(layout);

  NewConfiguration out;
  // The text is tested again after the dialog closes, so an empty name counts as a cancel whatever
  // state the button was in.
  if (dialog->exec() != QDialog::Accepted || name->text().isEmpty()) return out;
  out.name = KestUtil::from_qstring(name->text());
  if (!copy->currentText().isEmpty()) out.copy_from = KestUtil::from_qstring(copy->currentText());
  return out;
}

std::wstring ConfigNamePromptQT::PromptForNewName() {
  const QuorlitexCore::Session& session = m_session.read();
  const QuorlitexCore::ResolvedSelection resolved =
      session.resolve_selection(session.m_session_view.get_config_selection());
  if (!resolved.config) return {};
  // Held by value, since both the dialog's run and the comparison in the text handler need it
  // without going back to the session.
  const QString current = KestUtil::to_qstring(resolved.config->name());

  std::unique_ptr<QDialog> dialog = m_factory.CreateDialog(QStringLiteral(" "));
  QLabel* label = m_factory.CreateLabel(QStringLiteral("Enter Configuration Name:"), LabelType::Default);
  label->setParent(dialog.get());
  QLineEdit* name = m_factory.CreateLineEdit(current, 175);
  name->setParent(dialog.get());
  QVBoxLayout* layout = m_factory.CreateVBoxLayout(LayoutMargins::Normal, LayoutSpacing::Normal);
  layout->addWidget(label);
  layout->addWidget(name);
  QPushButton* ok = add_button_row(m_factory, *dialog, *layout);
  // The handler below runs only on an edit, so the unchanged name has to be blocked here. For a
  // configuration named A, typing AB enables OK and going back to A disables it again.
  ok->setEnabled(false);
  QObject::connect(name, &QLineEdit::textChanged, ok,
                   [ok, current](const QString& text) { ok->setEnabled(!text.isEmpty() && text != current); });
  layout->setSizeConstraint(QLayout::SetFixedSize);
  dialog->setLayout(layout);

  if (dialog->exec() != QDialog::Accepted || name->text().isEmpty()) return {};
  // The text is converted to its own string before the dialog, and the line edit with it, is
  // destroyed on return.
  return KestUtil::from_qstring(name->text());
}

}  // namespace quorlitex

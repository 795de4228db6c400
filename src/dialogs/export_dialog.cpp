/*
 * Asks for the scope and format of an export and keeps the answers in its own buttons. Execute
 * first fits the scope choices to whether there is a current message, then runs the dialog;
 * ChosenScope, TextChosen and CrLfChosen read the buttons afterwards. Two separate button groups
 * keep scope and format exclusive independently of each other.
 */
#include "dialogs/export_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/platform.h"

TExportDlg::TExportDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TExportDlg"));
  setWindowTitle(tr("エクスポート"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);

  // Adds the button to the group box's layout, so that layout must be set before the first call.
  auto radio = [](QGroupBox* group, QButtonGroup* buttons, const char* name, const QString& text) {
    auto* r = new QRadioButton(text, group);
    r->setObjectName(QString::fromLatin1(name));
    group->layout()->addWidget(r);
    buttons->addButton(r);
    return r;
  };
  ScopeGroup = new QGroupBox(tr("範囲"), this);
  ScopeGroup->setLayout(new QVBoxLayout);
  auto* scopes = new QButtonGroup(this);
  ScopeMessage = radio(ScopeGroup, scopes, "ScopeMessage", tr("この発言"));
  ScopeBoard = radio(ScopeGroup, scopes, "ScopeBoard", tr("このボード"));
  ScopeLog = radio(ScopeGroup, scopes, "ScopeLog", tr("ログ全体"));
  ScopeLog->setChecked(true);
  layout->addWidget(ScopeGroup);

  FormatGroup = new QGroupBox(tr("形式"), this);
  FormatGroup->setLayout(new QVBoxLayout);
  auto* formats = new QButtonGroup(this);
  FormatMbox = radio(FormatGroup, formats, "FormatMbox", tr("メール (mbox)"));
  FormatText = radio(FormatGroup, formats, "FormatText", tr("テキスト (UTF-8)"));
  FormatMbox->setChecked(true);
  CrLf_Chk = new QCheckBox(tr("改行を CR LF にする"), FormatGroup);
  CrLf_Chk->setObjectName(QStringLiteral("CrLf_Chk"));
  // Matches mbox being checked at the start; from then on the toggled signal of FormatText
  // switches it.
  CrLf_Chk->setEnabled(false);
  FormatGroup->layout()->addWidget(CrLf_Chk);
  connect(FormatText, &QRadioButton::toggled, CrLf_Chk, &QCheckBox::setEnabled);
  layout->addWidget(FormatGroup);

  auto* buttons = new QHBoxLayout;
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(tr("キャンセル"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // Taken last, when the size hint covers all the widgets.
  setFixedSize(sizeHint());
}

// With no message the choice moves to the whole log, since a disabled radio button would otherwise
// stay checked. With one, the choice of an earlier run is kept.
bool TExportDlg::Execute(bool haveMessage) {
  ScopeMessage->setEnabled(haveMessage);
  ScopeBoard->setEnabled(haveMessage);
  if (!haveMessage) ScopeLog->setChecked(true);
  return platform::RunModal(*this) == QDialog::Accepted;
}

TExportDlg::Scope TExportDlg::ChosenScope() const {
  if (ScopeMessage->isChecked() && ScopeMessage->isEnabled()) return Scope::Message;
  if (ScopeBoard->isChecked() && ScopeBoard->isEnabled()) return Scope::Board;
  return Scope::Log;
}

bool TExportDlg::TextChosen() const { return FormatText->isChecked(); }
// The box keeps its tick while disabled, so text with CR LF ticked and then a switch to mbox gives
// false here.
bool TExportDlg::CrLfChosen() const { return TextChosen() && CrLf_Chk->isChecked(); }

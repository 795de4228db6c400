/*
 * Supplies the default hooks for stored passwords, using QtKeychain, and for the password prompt.
 * The three store functions each set up a job on the stack and pass it to Run, which waits for it
 * and reduces its error to a SecretStatus. The prompt goes back through RunModal, so a replaced
 * runModal hook and a termination request apply to it too.
 */
#include "platform/secret_store.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <qt6keychain/keychain.h>

namespace platform {
namespace {

// Entries are found by this name together with the key; after a change, passwords stored earlier
// are no longer found.
const QString kService = QStringLiteral("pelto");

// Runs a keychain job to its end while the windows stay live.
SecretStatus Run(QKeychain::Job& job) {
  // Jobs delete themselves when finished by default, which must not happen to one on the caller's
  // stack.
  job.setAutoDelete(false);
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
  switch (job.error()) {
    case QKeychain::NoError: return SecretStatus::Ok;
    case QKeychain::EntryNotFound: return SecretStatus::NotFound;
    // Takes in every other error, also a refusal by the user, so NoStore does not prove that no
    // store is running.
    default: return SecretStatus::NoStore;
  }
}

}  // namespace

SecretStatus DefaultReadSecret(const QString& key, QString& password) {
  QKeychain::ReadPasswordJob job(kService);
  job.setKey(key);
  const SecretStatus s = Run(job);
  // Without Ok the caller's password stays as it was.
  if (s == SecretStatus::Ok) password = job.textData();
  return s;
}

SecretStatus DefaultWriteSecret(const QString& key, const QString& password) {
  QKeychain::WritePasswordJob job(kService);
  job.setKey(key);
  job.setTextData(password);
  return Run(job);
}

SecretStatus DefaultDeleteSecret(const QString& key) {
  QKeychain::DeletePasswordJob job(kService);
  job.setKey(key);
  return Run(job);
}

PasswordAnswer DefaultAskPassword(const PasswordRequest& request) {
  QDialog d(request.parent);
  d.setWindowTitle(QCoreApplication::translate("platform", "パスワード"));
  auto* layout = new QVBoxLayout(&d);
  auto* label = new QLabel(request.prompt, &d);
  auto* edit = new QLineEdit(&d);
  edit->setEchoMode(QLineEdit::Password);
  edit->setAccessibleName(QCoreApplication::translate("platform", "パスワード"));
  label->setBuddy(edit);
  layout->addWidget(label);
  layout->addWidget(edit);
  // Stays null when keeping is not offered, and a.keep is then false.
  QCheckBox* keep = nullptr;
  if (request.offerKeep) {
    keep = new QCheckBox(QCoreApplication::translate("platform", "パスワードを保存する(&K)"), &d);
    layout->addWidget(keep);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  layout->addWidget(buttons);
  PasswordAnswer a;
  // Cancelling returns the untouched answer, with given == false. An accepted empty text field
  // differs from that: given is true and the password is "".
  if (RunModal(d) != QDialog::Accepted) return a;
  a.given = true;
  a.password = edit->text();
  a.keep = keep && keep->isChecked();
  return a;
}

}  // namespace platform

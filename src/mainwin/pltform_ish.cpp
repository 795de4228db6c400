// The ISH tool command.
#include "dialogs/ish_form.h"
#include "mainwin/pltform.h"
#include "text/cp932.h"

// Opens the ISH tool on the log file open in the window ("" when none, or
// when the library, which takes CP932 names, could not be given its name).
void TPLTForm::BSBTN_IshUnPackClick(QObject*) {
  auto form = std::make_unique<TIshForm>(this);
  std::string log;
  if (!PlParam || !text::Utf8ToCp932Strict(PlParam->CurLogFile, log)) log.clear();
  form->IshOpen(log);
}

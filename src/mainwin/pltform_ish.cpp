// The ISH tool command.
#include "dialogs/ish_form.h"
#include "mainwin/pltform.h"

// Opens the ISH tool on the log file open in the window ("" when none).
void TPLTForm::BSBTN_IshUnPackClick(QObject*) {
  auto form = std::make_unique<TIshForm>(this);
  form->IshOpen(PlParam ? PlParam->CurLogFile : std::string());
}

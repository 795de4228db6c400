// The ISH tool command.
#include "mainwin/pltform.h"

// The ISH tool: comes with the ISH feature.
void TPLTForm::BSBTN_IshUnPackClick(QObject*) {}

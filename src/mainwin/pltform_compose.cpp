// Composing commands: new message, reply, mail, free-post line, UP file edit.
#include "mainwin/pltform.h"

// Writing a new message (also the pop-up's "移動レス書き" and "新規書込み"):
// comes with the new-message feature.
void TPLTForm::BSBTN_MessClick(QObject*) {}

// Replying to the shown message, or writing a free-post line in the free-post
// view: comes with the reply and free-post writing features.
void TPLTForm::BSBTN_ResClick(QObject*) {}

// Writing mail: comes with the mail feature.
void TPLTForm::BSBTN_MailWriteClick(QObject*) {}

// Editing the UP file: comes with the UP file feature.
void TPLTForm::UPFILEEDIT1Click(QObject*) {}

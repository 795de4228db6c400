// Composing commands and the settings commands. They are wired to their
// buttons and menu items; what they do comes with the composing and settings
// features.
#include "mainwin/pltform.h"

// Writing a new message (also the pop-up's "移動レス書き" and "新規書込み"):
// comes with the new-message feature.
void TPLTForm::BSBTN_MessClick(QObject*) {}

// Replying to the shown message, or writing a free-post line in the free-post
// view: comes with the reply and free-post writing features.
void TPLTForm::BSBTN_ResClick(QObject*) {}

// Writing mail: comes with the mail feature.
void TPLTForm::BSBTN_MailWriteClick(QObject*) {}

// Editing the UP file in the outside editor: comes with the UP file feature.
void TPLTForm::UPFILEEDIT1Click(QObject*) {}

// The network profile editor: comes with the profile editor.
void TPLTForm::BBSConfig1Click(QObject*) {}

// The application settings dialog: comes with the settings dialog.
void TPLTForm::PLTConFig1Click(QObject*) {}

// The ISH tool: comes with the ISH feature.
void TPLTForm::BSBTN_IshUnPackClick(QObject*) {}

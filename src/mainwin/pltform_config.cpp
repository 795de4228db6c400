// The settings commands: the network profile editor and the application
// settings dialog.
#include "mainwin/pltform.h"

// The network profile editor: comes with the profile editor.
void TPLTForm::BBSConfig1Click(QObject*) {}

// The application settings dialog: comes with the settings dialog.
void TPLTForm::PLTConFig1Click(QObject*) {}

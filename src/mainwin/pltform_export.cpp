// Exporting the log.
#include "mainwin/pltform.h"

// Comes with the feature.
void TPLTForm::Export1Click(QObject*) {}

// The UP queue window.
#include "mainwin/pltform.h"

// Comes with the feature.
void TPLTForm::UpQueue1Click(QObject*) {}

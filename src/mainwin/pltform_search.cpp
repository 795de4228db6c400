// Searching the log.
#include "mainwin/pltform.h"

// Comes with the feature.
void TPLTForm::Search1Click(QObject*) {}

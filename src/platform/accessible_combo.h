// A drop-down list that a screen reader names by what it is for.
//
// Qt on this platform names a combo box by its current item and leaves the
// naming to a label whose buddy it is; a combo box without such a label
// would be announced by its value alone. NameComboBox gives the box an
// accessible interface whose name is its accessibleName (the value stays
// its value), with the list, the states and the actions of a combo box.
#pragma once

class QComboBox;
class QString;

namespace platform {

// Sets the box's accessible name and description and makes them the ones
// a screen reader announces.
void NameComboBox(QComboBox* box, const QString& name, const QString& description);

}  // namespace platform

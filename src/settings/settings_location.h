// Where the settings file lives, and with it the temporary file and the
// default UP file (both in the settings file's directory).
//
// The rule, in this order:
//   1. A file named for this run (pelto --settings FILE) is used as named.
//   2. An installed program keeps its settings in the user's configuration
//      directory: $XDG_CONFIG_HOME/pelto/ (an unset, empty or relative
//      XDG_CONFIG_HOME counts as ~/.config), the directory created with mode
//      0700 on first start. The program is installed when its executable
//      stands in the configured install directory for programs, in a
//      directory of the system's own tree (/usr, /bin, /sbin), or in a "bin"
//      directory of an install layout: one whose data directory beside it
//      holds the program's desktop entry (cmake --install with any prefix or
//      DESTDIR, the Debian package). An installed program never writes
//      beside its executable, also when run by root.
//   3. Anywhere else (the build tree, an unpacked folder) the program is
//      portable: the settings file stands beside the executable, named after
//      it with the extension ".INI".
#pragma once

#include <string>

namespace settings {

// Paths here are file system names, the system's bytes: the settings
// directory may have any name the system allows. Only what the settings
// file stores is CP932.

// The settings file named for this run; "" returns to the rule.
void SetSettingsFileOverride(std::string osPath);

// The settings file's path by the rule above.
std::string SettingsFilePath();

// Beside the executable: its path with the extension replaced by ".INI"
// (".INI" appended when it has none).
std::string PortableSettingsPath();

// Whether the executable at this file system path counts as installed.
bool IsInstalledExecutable(const std::string& osExePath);

// The file whose presence marks an install layout, relative to the
// executable's directory ("../share/applications/<id>.desktop").
std::string InstallMarker();

// The user's configuration directory for the program (file system name,
// with a final "/"): $XDG_CONFIG_HOME/pelto/ or ~/.config/pelto/.
std::string PersonalSettingsDir();

// The user's data directory for the program (file system name, with a
// final "/"): $XDG_DATA_HOME/pelto/ or ~/.local/share/pelto/.
std::string PersonalDataDir();

// Whether this run keeps its files in the user's directories: the program
// is installed and no settings file was named for the run.
bool UsesPersonalDirectories();

// The UP file a new profile starts with (file system name): for a run that
// uses the user's directories PersonalDataDir() + "UP.TXT", the queue of
// unsent work being data rather than configuration; "" otherwise (the
// editor then offers its template). Profiles already stored keep theirs.
std::string NewProfileUpFile();

// The directory (CP932, with a final "/") of the temporary file, which the
// composing commands and the outside editor name in CP932: the settings
// file's directory; when CP932 cannot hold its name, a private directory of
// the user's for that settings directory, $XDG_RUNTIME_DIR/pelto/<hash>/
// (or /tmp/pelto-<uid>/<hash>/), made with mode 0700 and used only when it
// is the user's own and closed to others. Throws text::InOutError when
// none can serve.
std::string TempFileDirectory(const std::string& osIniPath);

// The UP file a profile that stores none uses (CP932): "UP.TXT" in the
// settings file's directory; "" when CP932 cannot hold that directory's
// name (the profile then has no UP file until one is set).
std::string DefaultUpFile(const std::string& osIniPath);

// Creates the directory of a UP file (CP932) when it is PersonalDataDir()
// and missing, with mode 0700; false when it could not.
bool PrepareDataDirectory(const std::string& cp932UpFile);

// Creates the directory that holds the settings file when the rule chose
// the user's configuration directory and it is missing: mode 0700 for the
// last step and for missing parents. Returns false when it could not.
bool PrepareSettingsDirectory(const std::string& osIniPath);

}  // namespace settings

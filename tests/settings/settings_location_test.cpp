#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "settings/ini_file.h"
#include "settings/net_param.h"
#include "settings/pl_param.h"
#include "settings/settings_location.h"
#include "test_support.h"
#include "text/errors.h"

namespace {

// Sets or unsets an environment variable for the test's lifetime.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class SettingsLocation : public ::testing::Test {
 protected:
  void TearDown() override {
    settings::SetExecutablePath("");
    settings::SetSettingsFileOverride("");
  }
  // An install layout under the temporary directory: prefix/bin/pelto and,
  // when marked, the desktop entry in prefix/share/applications.
  std::string Layout(const std::string& prefix, bool marked) {
    std::filesystem::create_directories(dir.file(prefix + "/bin"));
    if (marked) {
      std::filesystem::path entry = std::filesystem::path(dir.file(prefix + "/bin")) / settings::InstallMarker();
      std::filesystem::create_directories(entry.parent_path());
      testsupport::WriteFile(entry.string(), "[Desktop Entry]\n");
    }
    return dir.file(prefix + "/bin/pelto");
  }
  testsupport::TempDir dir;
  EnvVar home{"HOME", dir.file("home")};
};

TEST_F(SettingsLocation, PortableBesideTheExecutableElseTheUsersConfigDirectory) {
  const std::string xdg = dir.file("xdg");
  struct Case {
    std::string exe;
    std::optional<std::string> xdgConfigHome;
    std::string ini;
  };
  const Case cases[] = {
      // build tree or unpacked folder: beside the executable
      {Layout("build", false), xdg, dir.file("build/bin/pelto.INI")},
      // an install layout with any prefix (cmake --install, DESTDIR)
      {Layout("usr", true), xdg, xdg + "/pelto/pelto.INI"},
      {Layout("opt/p", true), std::nullopt, dir.file("home/.config/pelto/pelto.INI")},
      // the system's own tree, whether or not the layout is complete
      {"/usr/bin/pelto", xdg, xdg + "/pelto/pelto.INI"},
      {"/usr/local/bin/pelto", "", dir.file("home/.config/pelto/pelto.INI")},
      // a relative XDG_CONFIG_HOME does not count
      {"/usr/bin/pelto", "rel/cfg", dir.file("home/.config/pelto/pelto.INI")},
  };
  for (const Case& c : cases) {
    EnvVar env("XDG_CONFIG_HOME", c.xdgConfigHome);
    settings::SetExecutablePath(c.exe);
    EXPECT_EQ(settings::IniFileName(), c.ini) << c.exe << " XDG_CONFIG_HOME=" << c.xdgConfigHome.value_or("(unset)");
  }
}

TEST_F(SettingsLocation, AFileNamedForTheRunWinsAndCarriesTheUpFile) {
  settings::SetExecutablePath(Layout("usr", true));
  const std::string named = dir.file("setups/second.INI");
  std::filesystem::create_directories(dir.file("setups"));
  settings::SetSettingsFileOverride(named);
  EXPECT_EQ(settings::IniFileName(), named);
  EXPECT_EQ(settings::CheckIniFile(), named);
  // The default UP file stands beside the settings file.
  settings::TNetParam net;
  net.Init("demo");
  EXPECT_EQ(net.UpFile, dir.file("setups/UP.TXT"));
  // Nothing was written beside the executable.
  EXPECT_FALSE(testsupport::Exists(dir.file("usr/bin/pelto.INI")));
}

TEST_F(SettingsLocation, InstalledFirstStartCreatesAPrivateDirectory) {
  EnvVar env("XDG_CONFIG_HOME", dir.file("fresh/config"));  // no part of it exists yet
  settings::SetExecutablePath(Layout("usr", true));
  const std::string ini = dir.file("fresh/config/pelto/pelto.INI");
  EXPECT_EQ(settings::CheckIniFile(), ini);
  EXPECT_TRUE(testsupport::Exists(ini));
  for (const char* d : {"fresh/config", "fresh/config/pelto"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(d).c_str(), &st), 0) << d;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
  }
  EXPECT_FALSE(testsupport::Exists(dir.file("usr/bin/pelto.INI")));
}

// An installed run offers new profiles a UP file in the user's data
// directory; a profile stored without one keeps the settings directory's.
TEST_F(SettingsLocation, NewProfilesUpFileGoesToTheDataDirectory) {
  const std::string data = dir.file("data");
  struct Case {
    std::string exe;
    std::optional<std::string> xdgDataHome;
    bool named;
    std::string up;
  };
  const Case cases[] = {
      {Layout("usr", true), data, false, data + "/pelto/UP.TXT"},
      {Layout("usr", true), std::nullopt, false, dir.file("home/.local/share/pelto/UP.TXT")},
      {Layout("usr", true), "rel", false, dir.file("home/.local/share/pelto/UP.TXT")},
      {Layout("usr", true), data, true, ""},
      {Layout("build", false), data, false, ""},
  };
  for (const Case& c : cases) {
    EnvVar env("XDG_DATA_HOME", c.xdgDataHome);
    settings::SetExecutablePath(c.exe);
    settings::SetSettingsFileOverride(c.named ? dir.file("named.INI") : "");
    EXPECT_EQ(settings::NewProfileUpFile(), c.up) << c.exe << " " << c.xdgDataHome.value_or("(unset)");
  }
  settings::SetSettingsFileOverride("");
  EnvVar env("XDG_DATA_HOME", data);
  EnvVar config("XDG_CONFIG_HOME", dir.file("config"));
  settings::SetExecutablePath(Layout("usr", true));
  ASSERT_FALSE(settings::CheckIniFile().empty());
  settings::TNetParam stored;
  stored.Init("old");
  EXPECT_EQ(stored.UpFile, dir.file("config/pelto/UP.TXT"));

  EXPECT_TRUE(settings::PrepareDataDirectory(data + "/pelto/UP.TXT"));
  struct stat st {};
  ASSERT_EQ(::stat((data + "/pelto").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Other directories are the user's business.
  EXPECT_TRUE(settings::PrepareDataDirectory(dir.file("elsewhere/UP.TXT")));
  EXPECT_FALSE(testsupport::Exists(dir.file("elsewhere")));
}

// The configuration directory may have any name the system allows: one
// CP932 cannot hold, one that is not even UTF-8. The settings work there;
// the temporary file, named in CP932, goes to a private directory of the
// user's runtime directory; the default UP file, which a profile stores,
// is none.
TEST_F(SettingsLocation, AnyConfigDirectoryNameTheSystemAllows) {
  EnvVar runtime("XDG_RUNTIME_DIR", dir.file("run"));
  std::filesystem::create_directories(dir.file("run"));
  settings::SetExecutablePath(Layout("usr", true));
  for (const std::string name : {std::string("caf\xC3\xA9 pelto"), std::string("raw\xFF")}) {
    const std::string config = dir.file(name);
    EnvVar env("XDG_CONFIG_HOME", config);
    const std::string ini = config + "/pelto/pelto.INI";
    ASSERT_EQ(settings::CheckIniFile(), ini) << name;
    EXPECT_TRUE(testsupport::Exists(ini));
    {
      settings::TPlParam p;
      p.TreeOpen = true;
      p.Save();
    }
    EXPECT_TRUE(settings::TPlParam().TreeOpen);
    EXPECT_EQ(settings::IniFileProblemText(ini), "");

    settings::TNetParam net;
    net.Init("demo");
    EXPECT_EQ(net.UpFile, "");

    const std::string temp = settings::TempFileDirectory(ini);
    EXPECT_EQ(temp.rfind(dir.file("run/pelto/"), 0), 0u) << temp;
    struct stat st {};
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Each settings directory has its own.
    EXPECT_NE(temp, settings::TempFileDirectory(dir.file("other\xFF/pelto.INI")));
  }
  // A name CP932 holds keeps the temporary file beside the settings file.
  EXPECT_EQ(settings::TempFileDirectory(dir.file("plain/pelto.INI")), dir.file("plain/"));
}

// A refused write names the settings file as the system spells it.
TEST_F(SettingsLocation, RefusedWriteNamesTheFileAsTheSystemSpellsIt) {
  const std::string ini = dir.file("caf\xC3\xA9/missing/pelto.INI");
  settings::IniFile f(ini);
  f.WriteString("S", "k", "v");
  try {
    f.Commit();
    FAIL() << "written";
  } catch (const text::IniWriteError& e) {
    EXPECT_EQ(e.DisplayText(), ini + " に書き込めません");
  }
}

TEST_F(SettingsLocation, ConfigDirectoryThatCannotBeMadeIsReported) {
  testsupport::WriteFile(dir.file("plainfile"), "");
  EnvVar env("XDG_CONFIG_HOME", dir.file("plainfile"));  // a file, not a directory
  settings::SetExecutablePath(Layout("usr", true));
  EXPECT_EQ(settings::CheckIniFile(), "");
}

}  // namespace

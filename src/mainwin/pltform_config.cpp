// The settings commands: the network profile editor and the application
// settings dialog.
#include <memory>

#include "dialogs/profile_editor.h"
#include "dialogs/settings_dialog.h"
#include "mainwin/pltform.h"
#include "platform/platform.h"
#include "text/bytes.h"

// "ＢＢＳ設定(&B)": the profile editor, then the settings brought up to
// date. Of the window only the log-open dialog's folder and filter follow;
// caption, commands and the shown log stay until the next network selection.
void TPLTForm::BBSConfig1Click(QObject*) {
  const std::string upFile = PlParam->NetParam.UpFile;
  {
    auto editor = std::make_unique<TBBSEDitForm>(this, [this](const std::function<void()>& f) { RunCommand(f); });
    editor->Execute();
    // A renamed network stays the current and the default one under its
    // new name.
    for (const auto& [from, to] : editor->Renamed) {
      if (text::AsciiIEquals(PlParam->CurNet, from)) PlParam->CurNet = to;
      if (text::AsciiIEquals(PlParam->DefNet, from)) PlParam->DefNet = to;
    }
  }
  PlParam->Reload();
  const settings::TNetParam& net = PlParam->NetParam;
  SetLogDialogFor(net);
  // The current network's UP file may now be another file.
  if (net.UpFile != upFile && OnUpFileChanged) OnUpFileChanged();
}

// "Ｐｅｌｔｏ設定(&K)": the settings dialog, then the toolbar and the tree
// pane laid out as the settings now say, also after Cancel; a refused write
// stops before that.
void TPLTForm::PLTConFig1Click(QObject*) {
  {
    auto dlg = std::make_unique<TPLcfg>(this);
    dlg->Execute(*PlParam);
  }
  SBTN_Size_SET();
  DockTreePane(PlParam->TreePos != 0);
}

// The UP queue window.
#include "dialogs/up_queue_dialog.h"
#include "mainwin/pltform.h"

void TPLTForm::UpQueue1Click(QObject*) {
  if (!UpQueueDlg) {
    UpQueueDlg = new TUpQueueDlg(this);
    UpQueueDlg->PathSource = [this] { return PlParam ? PlParam->NetParam.UpFile : std::string(); };
    // While the window is open it follows every change of the UP file.
    OnUpFileChanged = [this] {
      if (UpQueueDlg->isVisible()) UpQueueDlg->Reload();
    };
  }
  UpQueueDlg->Reload();
  UpQueueDlg->show();
  UpQueueDlg->raise();
  UpQueueDlg->activateWindow();
}

// Program entry: the application object, the main window, the message loop.
#include <QApplication>
#include <QIcon>

#include "mainwin/pltform.h"

int main(int argc, char** argv) {
  // The pictures live in the window library's resources.
  Q_INIT_RESOURCE(pelto);
  QApplication app(argc, argv);
  // The title of the application; the display name stays unset so that the
  // window system shows the captions exactly as the program sets them.
  QApplication::setApplicationName(QStringLiteral("Pelto"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/pelto.svg")));

  TPLTForm form;
  if (!form.Started()) return 1;
  form.show();
  return app.exec();
}

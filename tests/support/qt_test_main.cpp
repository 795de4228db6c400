// Test main for the widget suites: a QApplication on the offscreen platform
// (unless a platform is set), so listing and running tests needs no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Pelto");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

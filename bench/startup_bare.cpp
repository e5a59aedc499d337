// The yardstick for start-up: a bare Qt Widgets program showing one window with one label.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  QLabel label("Hello", &window);
  window.resize(561, 280);
  window.show();
  return QTest::qWaitForWindowExposed(&window) ? 0 : 1;
}

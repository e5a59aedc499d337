// The program: the application object, the main window (whose creation finds and prepares the
// board), then the message loop until the main window is closed.
#include "ui/UnitSystemCal.h"
#include "ui/framework.h"

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  ui::Application::setDesktopFileName("org.example.systemcal");
  ui::TMainForm form;
  if (form.TerminateRequested()) return 0;
  form.show();
  return ui::Application::exec();
}

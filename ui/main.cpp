// The program: the application object, the main window and its creation sequence (which finds
// and prepares the board), then the message loop until the main window is closed.
#include "ui/UnitSystemCal.h"
#include "ui/framework.h"

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  ui::Application::setDesktopFileName("org.example.systemcal");
  ui::TMainForm form;
  form.FormCreate();
  // The device selection dialog closed without a choice: the window is never shown.
  if (form.TerminateRequested()) return 0;
  form.show();
  return ui::Application::exec();
}

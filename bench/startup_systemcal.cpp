// Start-up of the utility as its entry runs it, up to the Overview page shown on the screen,
// then exit: what startup.py times against the bare program beside it.
#include <QTest>

#include "ui/UnitSystemCal.h"
#include "ui/framework.h"

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  ui::TMainForm form;
  form.FormCreate();
  if (form.TerminateRequested()) return 1;
  form.show();
  return QTest::qWaitForWindowExposed(&form) ? 0 : 1;
}

// GUI tests run real widgets on Qt's offscreen platform, inside our application object so that
// the default error box catches what the handlers do not.
#include <gtest/gtest.h>

#include "ui/framework.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  ui::Application app(argc, argv);
  ui::Application::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}

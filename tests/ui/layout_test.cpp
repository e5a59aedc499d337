// Every control's place and size, as the layout gives them in pixels relative to its parent,
// in the window as shown.
#include <QLabel>
#include <QTabWidget>

#include "ui/DetectUnit.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

struct Place {
  const char* control;
  // Positions are relative to the parent widget, so controls on a page are measured from that
  // page, not from the window.
  int left, top;
  // With -1, only the position is checked, for labels whose size comes from their text.
  int width = -1, height = -1;  ///< -1: sized to its text
};

void ExpectPlaces(const QWidget& window, const std::vector<Place>& places) {
  for (const Place& p : places) {
    // The control is looked up by object name, and every failure is tagged with that name.
    const auto* control = FindControl<QWidget>(window, p.control);
    const QRect got = control->geometry();
    EXPECT_EQ(got.topLeft(), QPoint(p.left, p.top)) << p.control;
    if (p.width >= 0) {
      // Width and height are both given, or both left at -1.
      EXPECT_EQ(got.size(), QSize(p.width, p.height)) << p.control;
    }
  }
}

using Layout = WizardTest;

TEST_F(Layout, MainWindowControls) {
  TMainForm& f = Open();
  // The page control's pages are laid out in turn, each as it is shown.
  auto* pages = C<QTabWidget>("MainPages");
  for (int page = 0; page < wizard::kPageCount; ++page) pages->setCurrentIndex(page);
  // Index 0 is set last so the window ends on its first page. The hidden pages keep the geometry
  // they got when they were shown.
  pages->setCurrentIndex(0);
  // The bottom buttons sit in one row with small gaps: Previous runs from 251 to 326, Next from
  // 331 to 429, and Cancel from 432 to 545, just inside the page control's right edge at 6 + 541 =
  // 547.
  ExpectPlaces(f, {
                      {"PrevButton", 251, 214, 75, 25},
                      {"NextButton", 331, 214, 98, 25},
                      {"CancelBtn", 432, 214, 113, 25},
                      {"MainPages", 6, 8, 541, 199},
                      {"OverviewInstructionsMemo", 8, 8, 517, 167},
                      {"RangeList", 8, 8, 121, 153},
                      {"SERadio", 136, 8, 129, 17},
                      {"DifRadio", 136, 24, 129, 17},
                      {"RangeInstructionsMemo", 280, 16, 249, 149},
                      {"OffsetInstructionsLabel", 16, 16, 257, 41},
                      {"Label2", 16, 64},
                      {"OffsetExpectedEdit", 32, 80, 121, 21},
                      {"Label10", 160, 90},
                      {"Label1", 16, 128},
                      {"OffsetObservedEdit", 32, 144, 121, 21},
                      {"Label9", 160, 152},
                      {"OffsetInstructionsMemo", 280, 16, 249, 149},
                      {"GainInstructionsLabel", 16, 16, 257, 39},  // three lines of its text
                      {"Label8", 16, 64},
                      {"GainExpectedEdit", 32, 80, 121, 21},
                      {"Label11", 160, 90},
                      {"Label7", 16, 128},
                      {"GainObservedEdit", 32, 144, 121, 21},
                      {"Label12", 160, 152},
                      {"GainInstructionsMemo", 280, 16, 249, 149},
                      {"Label5", 24, 8, 297, 57},
                      {"Label6", 16, 128},
                      {"ConfirmObservedEdit", 32, 144, 121, 21},
                      {"Label13", 160, 152},
                      {"ScrollBox1", 328, 8, 201, 161},
                      {"PointWarningsLabel", 32, 168},
                      {"CalFileEdit", 32, 120, 201, 21},
                      {"BrowseButton", 160, 144, 75, 25},
                      {"SaveInstructionsMemo", 280, 24, 249, 137},
                      {"AssetTagLabel", 32, 176},
                      {"AssetTagEdit", 96, 172, 137, 21},
                  });
}

// The Offset page's instructions keep their given size; the Gain page's, wrapped but not of
// fixed size, keep their width and take the height of their text: one line while empty.
TEST_F(Layout, InstructionLabelsOfFixedSizeAndOfTheirTextsHeight) {
  // Without cal support the Gain label's text is empty, so the label's height is checked both with
  // text and without.
  for (const bool calSupport : {true, false}) {
    bench.boards[0].calSupport = calSupport;
    Open();
    // The Gain page is shown so its layout is applied before it is measured.
    C<QTabWidget>("MainPages")->setCurrentIndex(static_cast<int>(Page::Gain));
    const auto* offset = C<QLabel>("OffsetInstructionsLabel");
    const auto* gain = C<QLabel>("GainInstructionsLabel");
    EXPECT_EQ(offset->geometry(), QRect(16, 16, 257, 41)) << calSupport;
    EXPECT_EQ(gain->pos(), QPoint(16, 16)) << calSupport;
    EXPECT_EQ(gain->width(), 257) << calSupport;
    EXPECT_TRUE(gain->wordWrap() && gain->font().bold()) << calSupport;
    ASSERT_EQ(gain->text().isEmpty(), !calSupport);
    // With text, the expected height is that of the text wrapped to 257 pixels; with no text, it
    // is one line of the label's font.
    const int textHeight = calSupport ? gain->heightForWidth(257) : gain->fontMetrics().height();
    EXPECT_EQ(gain->height(), textHeight) << calSupport;
    // The window is destroyed so the next pass opens a fresh one under the other bench setting.
    form.reset();
  }
}

TEST_F(Layout, DeviceDialogControls) {
  TDetectForm d;
  d.FormCreate();
  d.show();
  // The list fills the top left, 168 by 112. Panel1 starts at its right edge, x = 168, and 168 +
  // 89 = 257 is the width of StatusMemo, which starts at y = 112 where the list ends.
  ExpectPlaces(d, {
                      {"Panel1", 168, 0, 89, 112},
                      {"GoButton", 8, 8, 73, 25},
                      {"DetectButton", 8, 40, 73, 25},
                      {"DeviceList", 0, 0, 168, 112},
                      {"StatusMemo", 0, 112, 257, 57},
                  });
}

}  // namespace
}  // namespace ui::testing

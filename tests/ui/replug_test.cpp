// A board unplugged and plugged in again through the bench file, as korvex-bench does it, while
// the wizard makes no call: on the Overview or the Range page. The board comes back with its
// factory calibration in range 0, and the Offset page must still read it as if it had stayed.
#include <stdlib.h>

#include <memory>
#include <string>

#include "simulator/bench_json.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

class BoardReplugged : public WizardFlowTest {
 protected:
  void SetUp() override {
    WizardFlowTest::SetUp();
    bench.inputVolts = -9.5;
    bench.boards[0].gainError = 0.002;
    bench.boards[0].offsetError = 40;
    path_ = Scratch("bench.json").toStdString();
    korvex_sim::WriteBenchFile(path_, bench);
    ASSERT_EQ(::setenv("KORVEX_BENCH", path_.c_str(), 1), 0);
  }
  void TearDown() override {
    form.reset();
    ::unsetenv("KORVEX_BENCH");
    korvex_sim::ReloadBenchFile();
    WizardFlowTest::TearDown();
  }

  // The wizard as the program starts it, on the board the bench file describes.
  TMainForm& OpenOnTheFile() {
    korvex_sim::ReloadBenchFile();
    form = std::make_unique<TMainForm>();
    form->FormCreate();
    form->show();
    return *form;
  }

  // korvex-bench unplug 0, then korvex-bench plug 0, with no call of the wizard in between.
  void Replug() {
    bench.boards[0].present = false;
    korvex_sim::WriteBenchFile(path_, bench);
    bench.boards[0].present = true;
    ++bench.boards[0].plugs;
    korvex_sim::WriteBenchFile(path_, bench);
  }

 private:
  std::string path_;
};

TEST_F(BoardReplugged, OnTheOverviewOrRangePageTheOffsetPageReadsAsIfItHadStayed) {
  enum class When { Never, OnOverview, OnRange };
  struct Case {
    const char* what;
    When when;
  };
  const Case cases[] = {{"stays", When::Never},
                        {"on the Overview", When::OnOverview},
                        {"on the Range", When::OnRange}};
  QString stayed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMainForm& f = OpenOnTheFile();
    if (c.when == When::OnOverview) Replug();
    Next();  // Range
    if (c.when == When::OnRange) Replug();
    if (c.when != When::Never) {
      (void)korvex_sim::GetBench();  // the library follows the file
      ASSERT_EQ(korvex_sim::LoadedCalibration(0), "factory") << "the board started afresh";
    }
    Next();  // Offset
    ASSERT_EQ(f.CurrentPage(), Page::Offset);
    const QString reading = Edit("OffsetObservedEdit")->text();
    if (c.when == When::Never) {
      ASSERT_TRUE(reading.startsWith("-9.4")) << reading.toStdString();  // raw, on +-10 V
      stayed = reading;
    }
    EXPECT_EQ(reading, stayed);
    EXPECT_EQ(korvex_sim::LoadedCalibration(0), "identity");
    EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 1) << "+-10 V, single-ended";
    form.reset();
  }
}

}  // namespace
}  // namespace ui::testing

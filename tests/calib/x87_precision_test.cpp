// The numbers calib computes are the same in any thread. Windows starts a new thread with the
// x87 unit rounding to 53 bits, not 64 (Wine does too), which changed long double results; the
// thread here is put at 53 bits by hand, so that the case is the same on every system.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "calib/coefficients.h"
#include "calib/number_text.h"
#include "calib/ranges.h"

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)

namespace calib {
namespace {

std::uint16_t ControlWord() {
  std::uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

void SetControlWord(std::uint16_t word) {
  __asm__ volatile("fldcw %0" : : "m"(word));
}

constexpr std::uint16_t kDoublePrecision = 0x027f;  // a new Windows thread's control word

struct Results {
  std::optional<long double> parsed;
  std::string formatted;
  double offset = 0;
  double gain = 0;
  std::unique_ptr<CalTable> table = std::make_unique<CalTable>();
};

Results Compute() {
  Results r;
  r.parsed = ParseNumber("1.2345678901234567891");
  r.formatted = FormatFixed(2.0L / 3.0L, 18);
  const RangeParams range = RangeParamsFor(0);
  r.offset = ComputeOffset(range, "0.0001", "-0.00317");
  r.gain = ComputeGain(range, r.offset, "9.5", "9.48731");
  FormCalTable({r.offset, r.gain}, *r.table);
  return r;
}

TEST(X87Precision, ThreadAtDoublePrecisionComputesAsTheMainThread) {
  const Results main = Compute();
  Results other;
  std::uint16_t after = 0;
  std::thread worker([&] {
    SetControlWord(kDoublePrecision);
    other = Compute();
    after = ControlWord();
  });
  worker.join();
  EXPECT_EQ(other.parsed, main.parsed);
  EXPECT_EQ(other.formatted, main.formatted);
  EXPECT_EQ(other.offset, main.offset);
  EXPECT_EQ(other.gain, main.gain);
  EXPECT_TRUE(*other.table == *main.table);
  // The thread's own setting is left as it was.
  EXPECT_EQ(after, kDoublePrecision);
}

}  // namespace
}  // namespace calib

#endif

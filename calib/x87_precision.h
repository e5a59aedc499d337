#pragma once
// The table and the number texts are computed in long double, x87's 64-bit significand. A
// thread may start with the x87 unit rounding to 53 bits (Windows' default for new threads,
// which Wine follows), and then every long double result would differ from Linux's. Each entry
// point of calib that computes in long double holds one of these: for its time the thread
// rounds to 64 bits, and afterwards as before. Elsewhere (another architecture, or a thread
// already at 64 bits) it does nothing.

#include <cstdint>

namespace calib {

class ExtendedPrecision {
 public:
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
  ExtendedPrecision() {
    __asm__ volatile("fnstcw %0" : "=m"(before_));
    const std::uint16_t extended = before_ | kPrecisionControl;
    if (extended != before_) __asm__ volatile("fldcw %0" : : "m"(extended));
  }
  ~ExtendedPrecision() {
    if ((before_ & kPrecisionControl) != kPrecisionControl)
      __asm__ volatile("fldcw %0" : : "m"(before_));
  }
#else
  ExtendedPrecision() = default;
#endif
  ExtendedPrecision(const ExtendedPrecision&) = delete;
  ExtendedPrecision& operator=(const ExtendedPrecision&) = delete;

 private:
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
  static constexpr std::uint16_t kPrecisionControl = 0x0300;  // bits 8-9: 11 is 64 bits
  std::uint16_t before_ = 0;
#endif
};

}  // namespace calib

#pragma once
// The tolerance a verification point is judged against: the largest error of the chain that
// is fit for use, "0.02 % of reading + 0.07 % of span", on either side of the reference value.

#include <string>
#include <string_view>
#include <vector>

#include "calib/ranges.h"
#include "calib/spec_terms.h"

namespace calib {

struct Tolerance {
  /// In "% of reading" (of the reference value), "% of span", "counts", "V", "mV" or "uV".
  std::vector<SpecTerm> terms;

  // Volts, for a range and a reference value (its magnitude is taken).
  double Volts(const RangeParams& range, double referenceVolts) const;
  // As stored and read back: "0.02 % of reading + 0.07 % of span".
  std::string Text() const;
  // As a certificate prints it: "±(0.02 % of reading + 0.07 % of span)", "±20 µV".
  std::string CertificateText() const;

  bool operator==(const Tolerance&) const = default;
};

// The default passes the as left of a sound board: a gain error within ±2 %, an offset error
// within ±300 counts (the bench's default board has 38), calibration points that read clear of
// the scale's ends. The two-point method scales the gain from count 0, so it leaves
// r0 x (CalGain - 1) counts at the offset point r0 and less towards the gain point: about 30
// counts for such a board, -28.97 counts at -9.375 V in the ±10 V range. In counts the span
// term is the same in every range (0.07 % of 65,536 is 45.9 counts), and it must carry the
// unipolar ranges alone, where the reading term is small at the 5 % point: in 0-1 V the offset
// point is at 0.03 V, 3 % of the span, and the as left at 0.05 V with its expanded uncertainty
// reaches 39 counts (0.060 % of the span) for a 2 % board with the bench's offset, 44 counts
// with an offset of 300. 0.05 % of the span would fail such boards in every unipolar range.
// A board calibrated at 0.4 % that has drifted to 2 % is off by about 1.6 % of reading, far
// beyond it.
Tolerance DefaultTolerance();

// Terms joined by "+", each a non-negative number and "% of reading", "% of span", "counts",
// "V", "mV", "uV" or "µV", optionally inside "±(" and ")"; numbers written with "." whatever
// the locale. Anything else is refused with a message that names the part it could not read.
Parsed<Tolerance> ParseTolerance(std::string_view text);

}  // namespace calib

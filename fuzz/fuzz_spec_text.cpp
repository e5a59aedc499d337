// The reference's uncertainty and the tolerance as typed on the command line. Whatever the
// text, a parser either gives terms whose numbers are finite and non-negative,
// whose k is at least 1 and whose stored text reads back to the same terms, or
// refuses it with a message that names a part of the text it was given.
//
// Input: the whole of it is the text, offered to both parsers.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calib/reference_uncertainty.h"
#include "calib/tolerance.h"

namespace {

[[noreturn]] void Die(const char* property, std::string_view text) {
  std::fprintf(stderr, "fuzz_spec_text: %s\ntext \"%.*s\"\n", property,
               static_cast<int>(text.size()), text.data());
  std::abort();
}

void Check(bool holds, const char* property, std::string_view text) {
  if (!holds) Die(property, text);
}

// A refusal reads "cannot read "PART": WHY", PART a piece of the text.
void CheckRefusal(const std::string& error, std::string_view text) {
  constexpr std::string_view kStart = "cannot read \"";
  Check(error.starts_with(kStart), "a refusal does not say what it cannot read", text);
  const std::size_t end = error.find("\": ", kStart.size());
  Check(end != std::string::npos, "a refusal does not say why", text);
  const std::string part = error.substr(kStart.size(), end - kStart.size());
  Check(text.find(part) != std::string_view::npos, "a refusal names what the text does not hold",
        text);
}

void CheckTerms(const std::vector<calib::SpecTerm>& terms, std::string_view text) {
  Check(!terms.empty(), "a statement without a term is accepted", text);
  for (const calib::SpecTerm& t : terms)
    Check(std::isfinite(t.value) && t.value >= 0, "a term is negative or not finite", text);
}

void CheckReference(std::string_view text) {
  const calib::Parsed<calib::ReferenceUncertainty> p = calib::ParseReferenceUncertainty(text);
  if (!p.value) return CheckRefusal(p.error, text);
  Check(p.error.empty(), "an accepted reference uncertainty has an error", text);
  CheckTerms(p.value->terms, text);
  Check(std::isfinite(p.value->k) && p.value->k >= 1, "k is below 1 or not finite", text);
  const calib::Parsed<calib::ReferenceUncertainty> again =
      calib::ParseReferenceUncertainty(p.value->Text());
  Check(again.value && *again.value == *p.value,
        "a reference uncertainty's stored text does not read back to it", text);
  for (double reference : {0.0, -9.5, 1.0}) {
    const double expanded = p.value->Expanded(reference);
    Check(!(expanded < 0), "an expanded uncertainty is negative", text);
    Check(p.value->Standard(reference) == expanded / p.value->k,
          "the standard uncertainty is not the expanded one over k", text);
  }
}

void CheckTolerance(std::string_view text) {
  const calib::Parsed<calib::Tolerance> p = calib::ParseTolerance(text);
  if (!p.value) return CheckRefusal(p.error, text);
  Check(p.error.empty(), "an accepted tolerance has an error", text);
  CheckTerms(p.value->terms, text);
  const calib::Parsed<calib::Tolerance> again = calib::ParseTolerance(p.value->Text());
  Check(again.value && *again.value == *p.value, "a tolerance's stored text does not read back",
        text);
  for (int index = 0; index < calib::kRangeCount; ++index)
    Check(!(p.value->Volts(calib::RangeParamsFor(index), -1.0) < 0), "a tolerance is negative",
          text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckReference(text);
  CheckTolerance(text);
  return 0;
}

#pragma once
// A record as list and show print it for a person: every name and path escaped
// (terminal_text.h), numbers with the digits that matter.

#include <string>

#include "history/record.h"

namespace history_cli {

// One line of list; `name` in place of the id where given (a record of the lab, STATION:ID).
std::string RecordLine(const history::Record& record, const std::string& name = {});
// show's lines, likewise.
std::string RecordDetails(const history::Record& record, const std::string& name = {});

// A coefficient as a person reads it: nine significant digits, "-155.615232".
std::string Readable(double value);
// Volts as the reading fields show them: five decimals with the sign, "+9.50012 V".
std::string Volts(double value);

}  // namespace history_cli

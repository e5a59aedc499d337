#pragma once
// A record as list --json and show --json print it, and as list --csv flattens it. The keys and
// their order are the interface scripts read: those of the first schema come first, in their
// order, and what later versions added follows.

#include <string>
#include <vector>

#include "history/record.h"

namespace history_cli {

class JsonWriter;

// {"history": PATH, "records": [R, ...]}, one record to a line; and one R.
std::string RecordsJson(const std::string& historyPath,
                        const std::vector<history::Record>& records);
std::string RecordJson(const history::Record& record);
// R appended to `out`, for a list printed as it is read.
void AppendRecordJson(const history::Record& record, std::string& out);
// R of a record of the lab database, its "labId" ("STATION:ID") after every key of R.
void AppendLabRecordJson(const history::Record& record, const std::string& labId, std::string& out);

// The same document written as the records come, none of them kept.
class RecordsJsonText {
 public:
  RecordsJsonText(const std::string& historyPath, std::string& out);
  void Add(const history::Record& record);
  void End();

 private:
  std::string& out_;
  bool first_ = true;
};

// "board": {"index", "name", "productId"[, "nameCut"]}, "range": {"index", "caption"} and
// "differential", as a record has them and due's rows too.
void AppendBoardJson(JsonWriter& writer, const history::Record& record, bool nameCut);

// A header line, then one line per record: the JSON's fields flattened in the same order, an
// object's keys joined with "."; the notes' texts in one cell, joined by " | ". Quoted as
// RFC 4180 does, formulas defused.
std::string RecordsCsv(const std::vector<history::Record>& records);
// The same in pieces, for a list printed as it is read: the header line's cells, and one
// record's cells; neither with its line end.
std::string CsvHeader();
void AppendRecordCsv(const history::Record& record, std::string& out);

// One CSV cell: defused, and quoted where it holds a comma, a quote or a line break.
std::string CsvCell(const std::string& text);

}  // namespace history_cli

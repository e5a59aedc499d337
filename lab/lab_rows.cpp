/*
 * Converts records and notes between history's types and the lab's rows. RunParams and NoteParams
 * bind every field in insert order, texts through AsText. A last column holds the canonical text
 * only when some text fails IsText. RunFromRow and NoteFromRow read a row back, from that
 * canonical text when it is there and from the columns otherwise, while digest and chain always
 * come from their own columns.
 */
#include "lab/lab_rows.h"

#include <initializer_list>
#include <optional>
#include <utility>

#include "history/chain.h"
#include "lab/lab_schema.h"
#include "lab/text_columns.h"

namespace lab::detail {
namespace {

bool AllText(std::initializer_list<const std::string*> texts) {
  for (const std::string* text : texts)
    if (!IsText(*text)) return false;
  return true;
}

// Optional parts count only when present; an absent replaced, asFound or due cannot force the
// canonical text.
bool RecordIsText(const history::Record& r) {
  return AllText({&r.stationId, &r.time, &r.version, &r.boardName, &r.rangeCaption,
                  &r.offsetExpected, &r.offsetObserved, &r.gainExpected, &r.gainObserved, &r.file,
                  &r.sha256, &r.stationName, &r.operatorLogin, &r.operatorName, &r.reference,
                  &r.digest, &r.chain}) &&
         (!r.replaced || IsText(r.replaced->sha256)) &&
         (!r.asFound || AllText({&r.asFound->sha256, &r.asFound->source})) &&
         (!r.due || IsText(*r.due));
}

// A whole number of a column as the record's field holds it: one outside its range is the
// row's fault, never cut to fit.
template <typename Field>
Field InRange(const Result& q, int row, int column) {
  // Example: 70000 read for a uint16 field, or -1 for a uint32 one, raises "holds 70000 where its
  // field cannot", which CheckedRun reports as a digest mismatch.
  const std::int64_t value = q.Integer(row, column);
  if (!std::in_range<Field>(value))
    throw LabError("holds " + std::to_string(value) + " where its field cannot");
  return static_cast<Field>(value);
}

// Null gives none rather than 0.
template <typename Field>
std::optional<Field> MaybeInRange(const Result& q, int row, int column) {
  if (q.Null(row, column)) return std::nullopt;
  return InRange<Field>(q, row, column);
}

}  // namespace

// The parameter order is the column order RunFromRow reads: 0 station id through 35 chain, then 36
// the canonical text, null when RecordIsText holds.
Params RunParams(const history::Record& r) {
  const bool text = RecordIsText(r);
  Params p;
  p.Text(AsText(r.stationId)).Integer(r.id).Text(AsText(r.time)).Text(AsText(r.version));
  p.Integer(r.boardIndex).Integer(r.productId).Text(AsText(r.boardName)).Integer(r.rangeIndex);
  p.Text(AsText(r.rangeCaption)).Boolean(r.differential);
  p.Text(AsText(r.offsetExpected)).Text(AsText(r.offsetObserved));
  p.Text(AsText(r.gainExpected)).Text(AsText(r.gainObserved));
  p.Real(r.calOffset).Real(r.calGain).Text(AsText(r.file)).Text(r.sha256);
  // The replaced content's byte count is not bound; RunFromRow reads it from a column past the
  // inserted ones.
  p.Maybe(r.replaced ? std::optional(r.replaced->sha256) : std::nullopt);
  p.Text(AsText(r.stationName)).Text(AsText(r.operatorLogin)).Text(AsText(r.operatorName));
  p.Text(AsText(r.reference)).Boolean(r.boardNameCut);
  p.Maybe(r.offsetCount).Maybe(r.offsetAsFound).Maybe(r.offsetAsLeft);
  p.Maybe(r.gainCount).Maybe(r.gainAsFound).Maybe(r.gainAsLeft);
  p.Maybe(r.replaced ? r.replaced->mode : std::nullopt);
  p.Maybe(r.asFound ? std::optional(r.asFound->sha256) : std::nullopt);
  p.Maybe(r.asFound ? std::optional(r.asFound->source) : std::nullopt);
  p.Maybe(r.due ? std::optional(AsText(*r.due)) : std::nullopt);
  p.Text(r.digest).Text(r.chain);
  if (text)
    p.Null();
  else
    p.Bytes(history::CanonicalText(r));
  return p;
}

// Only time, login and text decide whether the canonical text is kept, and it is taken with the
// record's number, as the note's digest is.
Params NoteParams(const std::string& stationId, std::int64_t runId, const history::Note& n) {
  Params p;
  p.Text(AsText(stationId)).Integer(n.id).Integer(runId).Text(AsText(n.time));
  p.Text(AsText(n.operatorLogin)).Text(AsText(n.text)).Text(n.digest).Text(n.chain);
  if (AllText({&n.time, &n.operatorLogin, &n.text}))
    p.Null();
  else
    p.Bytes(history::CanonicalText(n, runId));
  return p;
}

// With a canonical text in column 36, columns 2 to 33 are ignored and the whole record comes from
// it; digest, chain and the replaced byte count always come from their columns.
history::Record RunFromRow(const Result& q, int row) {
  history::Record r;
  const int canonical = sql::kRunColumnCount - 1;
  if (!q.Null(row, canonical)) {
    std::optional<history::Record> exact =
        history::RecordFromCanonicalText(q.Bytes(row, canonical));
    if (!exact)
      throw LabError("the lab's record " + std::string(q.Text(row, 0)) + ":" +
                     std::string(q.Text(row, 1)) +
                     " is damaged: its canonical text "
                     "does not read as a record");
    r = std::move(*exact);
  } else {
    r.stationId = q.Text(row, 0);
    r.id = q.Integer(row, 1);
    r.time = q.Text(row, 2);
    r.version = q.Text(row, 3);
    r.boardIndex = InRange<std::int32_t>(q, row, 4);
    r.productId = InRange<std::uint32_t>(q, row, 5);
    r.boardName = q.Text(row, 6);
    r.rangeIndex = InRange<int>(q, row, 7);
    r.rangeCaption = q.Text(row, 8);
    r.differential = q.Boolean(row, 9);
    r.offsetExpected = q.Text(row, 10);
    r.offsetObserved = q.Text(row, 11);
    r.gainExpected = q.Text(row, 12);
    r.gainObserved = q.Text(row, 13);
    r.calOffset = q.Real(row, 14);
    r.calGain = q.Real(row, 15);
    r.file = q.Text(row, 16);
    r.sha256 = q.Text(row, 17);
    if (!q.Null(row, 18))
      r.replaced = history::Replaced{std::string(q.Text(row, 18)), 0,
                                     MaybeInRange<std::uint32_t>(q, row, 30)};
    r.stationName = q.Text(row, 19);
    r.operatorLogin = q.Text(row, 20);
    r.operatorName = q.Text(row, 21);
    r.reference = q.Text(row, 22);
    r.boardNameCut = q.Boolean(row, 23);
    r.offsetCount = MaybeInRange<std::uint16_t>(q, row, 24);
    r.offsetAsFound = q.Maybe<double>(row, 25);
    r.offsetAsLeft = q.Maybe<double>(row, 26);
    r.gainCount = MaybeInRange<std::uint16_t>(q, row, 27);
    r.gainAsFound = q.Maybe<double>(row, 28);
    r.gainAsLeft = q.Maybe<double>(row, 29);
    if (!q.Null(row, 31))
      r.asFound = history::AsFoundTable{std::string(q.Text(row, 31)), std::string(q.Text(row, 32))};
    r.due = q.Maybe<std::string>(row, 33);
  }
  r.digest = q.Text(row, 34);
  r.chain = q.Text(row, 35);
  // Column kRunColumnCount, one past the canonical text, holds the replaced content's byte count.
  if (r.replaced && !q.Null(row, sql::kRunColumnCount))
    r.replaced->bytes = q.Integer(row, sql::kRunColumnCount);
  return r;
}

// Columns: 0 station, 1 record, 2 note id, 3 time, 4 login, 5 text, 6 digest, 7 chain, 8 canonical
// text; when the canonical text is present, id, time, login and text come from it.
LabNote NoteFromRow(const Result& q, int row) {
  LabNote n;
  n.stationId = q.Text(row, 0);
  n.runId = q.Integer(row, 1);
  if (!q.Null(row, 8)) {
    std::optional<history::NoteText> exact = history::NoteFromCanonicalText(q.Bytes(row, 8));
    if (!exact)
      throw LabError("the lab's note " + n.stationId + ":" + std::string(q.Text(row, 2)) +
                     " is damaged: its canonical text does not read as a note");
    n.note = std::move(exact->note);
  } else {
    n.note.id = q.Integer(row, 2);
    n.note.time = q.Text(row, 3);
    n.note.operatorLogin = q.Text(row, 4);
    n.note.text = q.Text(row, 5);
  }
  n.note.digest = q.Text(row, 6);
  n.note.chain = q.Text(row, 7);
  return n;
}

}  // namespace lab::detail

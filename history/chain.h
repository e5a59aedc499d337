#pragma once
// The records' chain, as audit trails keep one: each record carries the SHA-256 of a canonical
// text of itself (its digest) and the SHA-256 of the record before it joined to that digest (its
// chain), so that one pass finds a record changed, removed or inserted behind the history's
// back. Notes are chained the same way, in a chain of their own. The canonical texts are part
// of the file format: every field, in a fixed order, each with its length, so that any bytes a
// name or path holds are told apart; a change here makes every history fail to verify.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/record.h"

namespace history {

// The chain before its first link: 64 zeros.
extern const std::string kChainStart;

std::string CanonicalText(const Record& record);
std::string CanonicalText(const Note& note, std::int64_t runId);

// The record or note a canonical text was made of, every field it holds filled in: what a copy
// that keeps the text (the lab database, for a record whose texts are not UTF-8) gives back
// exactly. None for a text that CanonicalText did not make. Record::replaced's size, the notes,
// the chain and the digest are no part of it.
std::optional<Record> RecordFromCanonicalText(std::string_view text);
struct NoteText {
  Note note;
  std::int64_t runId = 0;
};
std::optional<NoteText> NoteFromCanonicalText(std::string_view text);

// SHA-256 of the canonical text.
std::string Digest(const Record& record);
std::string Digest(const Note& note, std::int64_t runId);

// SHA-256 of the previous link and the digest, each as 64 hexadecimal digits.
std::string Link(const std::string& previous, const std::string& digest);

}  // namespace history

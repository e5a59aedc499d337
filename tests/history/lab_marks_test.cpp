// What the history keeps for the lab database: the marks of what the lab acknowledged, only ever
// added to and no part of the chain; what is still to send, oldest first; contents as kept,
// checked before they leave; the lab's setting; and the migration of a version 3 history that
// keeps every record, content and note.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "history/chain.h"
#include "history/history.h"
#include "history/station.h"
#include "history_fixture.h"

namespace history {
namespace {

using testing::HistoryTest;
using testing::SampleRun;
using testing::Table;

// Collects the ids in the order the records come, so a test can compare which records a query
// returned and in what order.
std::vector<std::int64_t> Ids(const std::vector<Record>& records) {
  std::vector<std::int64_t> ids;
  for (const Record& r : records) ids.push_back(r.id);
  return ids;
}

// Five records, notes on the second and the fourth.
void Fill(Recorder& h) {
  // Each pass adds one record; the test below takes these to be ids 1 to 5. The range alternates
  // with k % 2, and each record gets a table of its own, so no two share a content.
  for (int k = 0; k < 5; ++k) {
    Record r = SampleRun(k % 2, "/lab/" + std::to_string(k) + ".bin");
    h.Add(r, Table(k, 1.0 + k * 1e-4));
  }
  // Notes take ids 1, 2 and 3 in the order they are added. Record 2 holds notes 1 and 3, and
  // record 4 holds note 2.
  h.AddNote(2, "cable replaced", "grace", "2026-12-17T08:00:00Z");
  h.AddNote(4, "checked", "ada", "2026-12-17T09:00:00Z");
  h.AddNote(2, "checked again", "ada", "2026-12-17T10:00:00Z");
}

TEST_F(HistoryTest, WhatTheLabAcknowledgedIsMarkedAndWhatIsLeftComesOldestFirst) {
  const std::string path = Path("h.sqlite3");
  Recorder h = OpenForRecording(path);
  Fill(h);
  EXPECT_EQ(h.NotSentToLab().runs, 5);
  EXPECT_EQ(h.NotSentToLab().notes, 3);

  // The first argument behaves as an id to start after, not a position. (0, 2) gives ids 1 and 2,
  // and (2, 10) gives 3, 4 and 5, since the limit of 10 only caps the count.
  const std::vector<Record> first = h.RunsNotSentToLab(0, 2);
  EXPECT_EQ(Ids(first), (std::vector<std::int64_t>{1, 2}));
  ASSERT_EQ(first[1].notes.size(), 2u) << "a record comes with all its notes";
  // A note's digest is taken together with the id of its record, here 2.
  EXPECT_EQ(first[1].notes[0].digest, Digest(first[1].notes[0], 2));
  EXPECT_EQ(first[0].digest, Digest(first[0])) << "the digest as recorded";
  EXPECT_EQ(Ids(h.RunsNotSentToLab(2, 10)), (std::vector<std::int64_t>{3, 4, 5}));
  // No note is offered while its record is still unsent, and at this point no record has been
  // marked.
  EXPECT_TRUE(h.NotesNotSentToLab(0, 10).empty()) << "no note before its record";

  const std::string chainBefore = h.Find(5)->chain;
  // Marks runs 1, 2 and 4 and note 1. Runs 3 and 5 stay unsent, and so do note 2 (on run 4) and
  // note 3 (on run 2).
  h.MarkSentToLab({1, 2, 4}, {1}, "2026-12-18T08:00:00Z");
  // Marking again, as a second sync of the same records does, changes nothing.
  h.MarkSentToLab({2}, {1}, "2026-12-19T08:00:00Z");
  EXPECT_EQ(Ids(h.RunsNotSentToLab(0, 10)), (std::vector<std::int64_t>{3, 5}));
  EXPECT_EQ(h.NotSentToLab().runs, 2);
  EXPECT_EQ(h.NotSentToLab().notes, 2);
  // Notes come in note id order, not record order, so note 2 on run 4 comes before note 3 on run
  // 2.
  const std::vector<NoteOn> notes = h.NotesNotSentToLab(0, 10);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].runId, 4);
  EXPECT_EQ(notes[0].note.text, "checked");
  EXPECT_EQ(notes[1].runId, 2);
  EXPECT_EQ(notes[1].note.id, 3);
  // Starting after id 2 leaves only note 3. This is what shows the first argument is an id and not
  // an offset.
  EXPECT_EQ(h.NotesNotSentToLab(2, 10).size(), 1u);

  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  // The second mark on the 19th left the first mark's time as it was.
  EXPECT_EQ(db.execAndGet("SELECT time FROM lab_sent_runs WHERE run_id = 2").getString(),
            "2026-12-18T08:00:00Z");
  // Each way of blanking or deleting a mark in either table is refused by SQLite, so marks are
  // only ever added.
  for (const char* edit :
       {"UPDATE lab_sent_runs SET time = ''", "DELETE FROM lab_sent_runs WHERE run_id = 1",
        "UPDATE lab_sent_notes SET time = ''", "DELETE FROM lab_sent_notes"}) {
    SCOPED_TRACE(edit);
    EXPECT_THROW(db.exec(edit), SQLite::Exception);
  }
  // The marks are no part of any record.
  EXPECT_EQ(h.Find(5)->chain, chainBefore);
  const Verification v = h.Verify();
  EXPECT_TRUE(v.problems.empty()) << v.problems[0];
}

TEST_F(HistoryTest, AContentLeavesTheHistoryOnlyAsItWasKept) {
  const std::string path = Path("h.sqlite3");
  const std::string table = Table(3, 1.001);
  std::string sha256;
  {
    Recorder h = OpenForRecording(path);
    // Keep returns the content's sha256, which is the key Kept looks it up by.
    sha256 = h.Keep(table);
    const std::optional<KeptContent> kept = h.Kept(sha256);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->bytes, static_cast<std::int64_t>(table.size()));
    EXPECT_EQ(kept->coding, Coding::TableDifferences);
    // Decoding needs the stored byte count as well as the coded data to give the table back
    // exactly.
    EXPECT_EQ(DecodeContent(kept->coding, kept->data, kept->bytes), table);
    // A well-formed hash that names no kept content gives no value instead of an error.
    EXPECT_FALSE(h.Kept(std::string(64, 'a')));
  }
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  // The trigger has to be dropped first, or the update is refused. zeroblob keeps the length but
  // replaces the bytes, so only the check made on reading can catch it.
  db.exec(
      "DROP TRIGGER contents_never_change;"
      " UPDATE contents SET data = zeroblob(length(data))");
  EXPECT_THROW(OpenForReading(path)->Kept(sha256), DamagedError);
}

TEST_F(HistoryTest, TheLabIsAStationSettingThatTheEnvironmentOverridesForOneProcess) {
  const std::string path = Path("h.sqlite3");
  {
    Recorder h = OpenForRecording(path);
    // A new history starts with no lab.
    EXPECT_EQ(h.Station().lab, "");
    h.SetLab("host=lab.example.org dbname=calibrations sslmode=verify-full");
  }
  const StationSettings station = OpenForReading(path)->Station();
  EXPECT_EQ(station.lab, "host=lab.example.org dbname=calibrations sslmode=verify-full");
  ::unsetenv(kLabVariable);
  EXPECT_EQ(LabConnection(station), station.lab);
  ::setenv(kLabVariable, "", 1);
  EXPECT_EQ(LabConnection(station), station.lab) << "an empty variable names no lab";
  ::setenv(kLabVariable, "host=/run/lab dbname=test", 1);
  // A non-empty variable wins over the stored setting.
  EXPECT_EQ(LabConnection(station), "host=/run/lab dbname=test");
  ::unsetenv(kLabVariable);
  // The variable is unset at the end so that later tests see no lab from the environment.
  EXPECT_EQ(LabConnection(StationSettings{}), "");
}

// What keeps a record's canonical text (the lab, for texts that are not UTF-8) gets every field
// back exactly, whatever bytes it holds; anything else reads as no record.
TEST(CanonicalText, GivesItsRecordAndNoteBackExactly) {
  // The length argument keeps the embedded NUL. The name also carries bytes that are not UTF-8,
  // the '=' and ':' separators, and a newline.
  Record full = SampleRun(-3, std::string("/lab/\xff\xfe name=1:\n\0x.bin", 22));
  full.id = 41;
  full.stationId = "5a0c3e9e-8a51-4c1f-9d2b-7e6f00c0ffee";
  full.boardName = std::string("TR-340 \xe2\x82", 9);  // cut inside a character
  full.boardNameCut = true;
  full.offsetCount = 0;
  // Edge values: a zero count, the largest 16-bit count, a tiny double and a double needing all
  // its digits. The round trip must keep each one exactly.
  full.offsetAsFound = -9.499999999999998;
  full.gainCount = 65535;
  full.gainAsLeft = 1e-300;
  full.calGain = 0.99611438735970761;
  full.replaced = Replaced{std::string(64, 'b'), 12, 0600};
  full.asFound = AsFoundTable{std::string(64, 'c'), kAsFoundReplaced};
  full.due = "2027-12-16";
  Record sparse = SampleRun(0, "/lab/a.bin");
  // A replaced file with no mode checks that an absent optional field also comes back absent.
  sparse.replaced = Replaced{std::string(64, 'd'), 3, std::nullopt};
  for (const Record& r : {full, sparse}) {
    const std::string text = CanonicalText(r);
    const std::optional<Record> back = RecordFromCanonicalText(text);
    ASSERT_TRUE(back) << text;
    // Rendering the parsed record again must give the same text byte for byte.
    EXPECT_EQ(CanonicalText(*back), text);
    EXPECT_EQ(back->boardName, r.boardName);
    EXPECT_EQ(back->file, r.file);
    EXPECT_EQ(back->calGain, r.calGain);
  }
  const Note note{7, "2026-12-17T08:00:00Z", "ada", std::string("a\0b\xc3", 4), {}, {}};
  const std::optional<NoteText> back = NoteFromCanonicalText(CanonicalText(note, 41));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->runId, 41);
  EXPECT_EQ(CanonicalText(back->note, 41), CanonicalText(note, 41));

  const std::string text = CanonicalText(full);
  const std::string notes = CanonicalText(note, 41);
  // The bad inputs are the text cut by one byte, an unknown extra field, a swapped first field, a
  // malformed time field, a note's text and an empty string.
  for (const std::string& bad :
       {text.substr(0, text.size() - 1), text + "extra=1:x\n", "record=1:2\n" + text.substr(11),
        text.substr(0, text.find("time=")) + "time=99:x\n", notes, std::string()}) {
    EXPECT_FALSE(RecordFromCanonicalText(bad)) << bad;
  }
  // The record parser rejects a note's text, and the note parser rejects a record's.
  EXPECT_FALSE(NoteFromCanonicalText(text));
}

// A history made by the program before this one, with its own schema: every record with every
// field, its digest and its link, every content and every note kept; nothing acknowledged yet.
TEST_F(HistoryTest, AVersion3HistoryIsMigratedWithEveryRecordContentAndNoteKept) {
  const std::string path = Path("v3.sqlite3");
  // Holds the made records oldest first. List gives them newest first, which is why made is
  // indexed from the end below.
  const std::vector<Record> made = testing::MakeThirdVersion(path, 12);
  std::vector<Record> before;
  {
    const std::optional<Reader> old = OpenForReading(path);
    ASSERT_EQ(old->Version(), 3);
    before = old->List();
    const Verification whole = old->Verify();
    ASSERT_TRUE(whole.problems.empty()) << whole.problems[0];
    // A version 3 history has no marks, so all 12 records count as unsent.
    EXPECT_EQ(old->NotSentToLab().runs, 12) << "nothing was ever sent";
  }
  ASSERT_EQ(before.size(), made.size());

  // Opening for recording carries out the migration. The recorder itself is not kept.
  OpenForRecording(path);
  const std::optional<Reader> h = OpenForReading(path);
  ASSERT_EQ(h->Version(), kSchemaVersion);
  const std::vector<Record> after = h->List();
  ASSERT_EQ(after.size(), made.size());
  for (std::size_t k = 0; k < after.size(); ++k) {
    const Record& a = after[k];
    const Record& m = made[made.size() - 1 - k];
    SCOPED_TRACE("record " + std::to_string(a.id));
    EXPECT_EQ(CanonicalText(a), CanonicalText(m));
    EXPECT_EQ(CanonicalText(a), CanonicalText(before[k]));
    EXPECT_EQ(a.digest, m.digest);
    EXPECT_EQ(a.chain, m.chain);
    // Each content follows from the record id, for example id 1 holds Table(0, 1.0).
    EXPECT_EQ(*h->Content(a.sha256), Table(static_cast<double>(a.id - 1), 1.0 + (a.id - 1) * 1e-5));
    if (a.replaced) {
      EXPECT_EQ(*h->Content(a.replaced->sha256), "notes " + std::to_string(a.id - 1));
      EXPECT_EQ(a.replaced->mode, 0640u);
    }
    ASSERT_EQ(a.notes.size(), m.notes.size());
    for (std::size_t n = 0; n < a.notes.size(); ++n) {
      EXPECT_EQ(CanonicalText(a.notes[n], a.id), CanonicalText(m.notes[n], m.id));
      EXPECT_EQ(a.notes[n].chain, m.notes[n].chain);
    }
  }
  const StationSettings station = h->Station();
  EXPECT_EQ(station.id, "5a0c3e9e-8a51-4c1f-9d2b-7e6f00c0ffee");
  EXPECT_EQ(station.reference, "calibrator 5520A, serial 7");
  EXPECT_EQ(station.intervalDays, 180);
  // The migration marks nothing, so everything stays unsent.
  EXPECT_EQ(h->NotSentToLab().runs, 12);
  EXPECT_EQ(h->NotSentToLab().notes, 6);
  const Verification v = h->Verify();
  EXPECT_EQ(v.records, 12);
  EXPECT_EQ(v.notes, 6);
  EXPECT_TRUE(v.problems.empty()) << v.problems[0];
}

}  // namespace
}  // namespace history

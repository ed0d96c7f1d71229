// Each way a step of a file's repair ends, as the journal, the JSON
// document and the console tell it: one row of the outcome table each,
// with the bytes written out in full.
#include "repair/outcome_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/fake_platform.h"

namespace {

// The sample file each row is told about. Its walked path and full path differ, as do the copy's
// short name and its full path, and so do the two hashes ("aaaa" before, "bbbb" after), so the
// expected text shows which of each pair a teller used. The two sizes are both 800 and can't be
// told apart. `perstam` is null when no run belongs to the row; the record keeps only the pointer.
FileRecord Record(const ProgramRun* perstam) {
  FileRecord record;
  record.path = "biuro/2008K880.06";
  record.full = "/home/kpr/biuro/2008K880.06";
  record.backupName = "biuro/2008K880.06";
  record.backup = "/kopie/20080615-123456/biuro/2008K880.06";
  record.copied = true;
  record.before.size = 800;
  std::strcpy(record.before.sha256, "aaaa");
  record.after.size = 800;
  std::strcpy(record.after.sha256, "bbbb");
  record.perstam = perstam;
  return record;
}

// Sets step and kind alone; the other fields keep the defaults of Outcome, and the caller fills in
// those its row is about.
Outcome Make(FileStep step, Outcome::Kind kind) {
  Outcome outcome;
  outcome.step = step;
  outcome.kind = kind;
  return outcome;
}

// With `code` left at kOsOk the failure has no system error behind it: such rows expect no "code"
// in the journal and no "reason" in the JSON result.
Outcome Failed(FileStep step, Failure what, OsCode code = kOsOk) {
  Outcome outcome = Make(step, Outcome::Kind::Failed);
  outcome.what = what;
  outcome.code = code;
  return outcome;
}

TEST(OutcomeWords, EachOutcomeInTheJournalInJsonAndInPolish) {
  static ProgramRun perstam;
  // Its row of dots, one for each entry, is not kept.
  const char kOutput[] = "PERSTAM\r\n...\r\nI/O error 5.\r\n";
  std::memcpy(perstam.output, kOutput, sizeof kOutput - 1);
  perstam.outputLength = sizeof kOutput - 1;
  perstam.exitCode = 137;
  perstam.signal = 9;

  using Kind = Outcome::Kind;
  Outcome restored = Make(FileStep::PutBack, Kind::Done);
  restored.restored = true;
  Outcome asItWas = Make(FileStep::PutBack, Kind::Done);
  Outcome lockedAtCopy = Make(FileStep::Copy, Kind::Refused);
  lockedAtCopy.refusal = Refusal::Locked;
  Outcome lockedByPerstam = Make(FileStep::Restamp, Kind::Refused);
  lockedByPerstam.refusal = Refusal::Locked;
  Outcome copyDiffers = Failed(FileStep::Copy, Failure::Backup);
  copyDiffers.mismatch = true;
  Outcome unread = Failed(FileStep::Check, Failure::Read, kOsAccessDenied);
  unread.path = "/kopie/20080615-123456/biuro/2008K880.06";
  Outcome size = Failed(FileStep::Check, Failure::Check);
  size.check = CheckFailure::Size;
  Outcome outside = Failed(FileStep::Check, Failure::Check);
  outside.check = CheckFailure::OutsideDates;
  Outcome datesLeft = Failed(FileStep::Check, Failure::Check);
  datesLeft.check = CheckFailure::DatesLeft;
  Outcome otherDates = Failed(FileStep::Check, Failure::Check);
  otherDates.check = CheckFailure::OtherDates;
  Outcome restoreDiffers = Failed(FileStep::PutBack, Failure::Restore);
  restoreDiffers.mismatch = true;

  const std::string kPath = "\"path\":\"/home/kpr/biuro/2008K880.06\"";
  const std::string kWalked = "\"path\":\"biuro/2008K880.06\"";
  const std::string kPerstam =
      "\"perstam_exit_code\":137,"
      "\"perstam_output\":\"PERSTAM\\r\\nI/O error 5.\\r\\n\"";
  const std::string kFailedAt =
      "B\x88\xA5" "d: ";
  struct {
    const char* name;
    Outcome outcome;
    bool perstamRan;
    std::string journal;  // "null": no line
    std::string json;     // "": the outcome is no file's result
    std::string polish;
  } cases[] = {
      {"copied", Make(FileStep::Copy, Kind::Done), false,
       "{\"backup\":\"biuro/2008K880.06\"," + kPath +
           ",\"sha256\":\"aaaa\",\"size\":800,\"step\":\"backed_up\"}",
       "", ""},
      {"re-stamped", Make(FileStep::Restamp, Kind::Done), true,
       "{" + kPath + "," + kPerstam + ",\"step\":\"restamped\"}", "", ""},
      {"checked", Make(FileStep::Check, Kind::Done), true,
       "{" + kPath + ",\"sha256_after\":\"bbbb\",\"size\":800,"
           "\"step\":\"checked\"}",
       "{\"backup\":\"/kopie/20080615-123456/biuro/2008K880.06\"," + kWalked +
           ",\"result\":\"repaired\"}",
       "Naprawiono biuro/2008K880.06\r\n"},
      {"put back", restored, true,
       "{" + kPath + ",\"sha256\":\"aaaa\",\"step\":\"restored\"}", "",
       "Przywr\xA2" "cono plik z kopii: biuro/2008K880.06\r\n"},
      {"found as it was", asItWas, true, "null", "",
       "Plik jest taki, jak by\x88: biuro/2008K880.06\r\n"},
      {"locked at the copy", lockedAtCopy, false,
       "{" + kPath + ",\"reason\":\"locked\",\"step\":\"refused\"}",
       "{" + kWalked + ",\"reason\":\"locked\",\"result\":\"refused\"}",
       "Pomijam biuro/2008K880.06: plik jest zablokowany przez inny program "
       "(I/O error 32).\r\n"},
      {"locked for perstam", lockedByPerstam, true,
       "{" + kPath + "," + kPerstam +
           ",\"reason\":\"locked\",\"step\":\"refused\"}",
       "{" + kWalked + ",\"reason\":\"locked\",\"result\":\"refused\"}",
       "Pomijam biuro/2008K880.06: plik jest zablokowany przez inny program "
       "(I/O error 32).\r\n"},
      {"no copy", Failed(FileStep::Copy, Failure::Backup, kOsAccessDenied),
       false,
       "{\"code\":5," + kPath + ",\"step\":\"failed\",\"what\":\"backup\"}",
       "{" + kWalked + ",\"reason\":\"access_denied\",\"restored\":false,"
           "\"result\":\"failed\",\"what\":\"backup\"}",
       kFailedAt + "nie mo\xBEna skopiowa\x86 pliku biuro/2008K880.06 do "
           "/kopie/20080615-123456/biuro/2008K880.06: brak dost\xA9pu albo "
           "to nie jest zwyk\x88y plik.\r\n"},
      {"a copy that differs", copyDiffers, false,
       "{" + kPath + ",\"step\":\"failed\",\"what\":\"backup\"}",
       "{" + kWalked + ",\"restored\":false,\"result\":\"failed\","
           "\"what\":\"backup\"}",
       kFailedAt + "nie mo\xBEna skopiowa\x86 pliku biuro/2008K880.06 do "
           "/kopie/20080615-123456/biuro/2008K880.06: kopia odczytana z "
           "dysku r\xA2\xBEni si\xA9 od pliku.\r\n"},
      {"no start", Failed(FileStep::Restamp, Failure::Start, kOsFileNotFound),
       false,
       "{\"code\":2," + kPath + ",\"step\":\"failed\",\"what\":\"start\"}",
       "{" + kWalked + ",\"reason\":\"not_found\",\"restored\":false,"
           "\"result\":\"failed\",\"what\":\"start\"}",
       kFailedAt + "nie mo\xBEna uruchomi\x86 PERSTAM dla pliku "
           "biuro/2008K880.06: nie ma takiego pliku.\r\n"},
      {"perstam failed", Failed(FileStep::Restamp, Failure::Perstam), true,
       "{" + kPath + "," + kPerstam +
           ",\"perstam_signal\":9,\"step\":\"failed\",\"what\":\"perstam\"}",
       "{" + kWalked + "," + kPerstam +
           ",\"restored\":false,\"result\":\"failed\",\"what\":\"perstam\"}",
       kFailedAt + "PERSTAM nie przestawi\x88 pliku biuro/2008K880.06.\r\n"
           "PERSTAM napisa\x88: I/O error 5.\r\n"},
      {"unread for the check", unread, true,
       "{\"code\":5," + kPath + ",\"step\":\"failed\",\"what\":\"check\"}",
       "{" + kWalked + ",\"reason\":\"access_denied\",\"restored\":false,"
           "\"result\":\"failed\",\"what\":\"check\"}",
       kFailedAt + "nie mo\xBEna odczyta\x86 pliku "
           "/kopie/20080615-123456/biuro/2008K880.06: brak dost\xA9pu albo "
           "to nie jest zwyk\x88y plik.\r\n"},
      {"another size", size, true,
       "{\"check\":\"size\"," + kPath +
           ",\"sha256_after\":\"bbbb\",\"step\":\"failed\",\"what\":\"check\"}",
       "{\"check\":\"size\"," + kWalked +
           ",\"restored\":false,\"result\":\"failed\",\"what\":\"check\"}",
       kFailedAt + "po PERSTAM plik nie zgadza si\xA9 z kopi\xA5: "
           "biuro/2008K880.06: ma inny rozmiar.\r\n"},
      {"changed outside the dates", outside, true,
       "{\"check\":\"outside_dates\"," + kPath +
           ",\"sha256_after\":\"bbbb\",\"step\":\"failed\",\"what\":\"check\"}",
       "{\"check\":\"outside_dates\"," + kWalked +
           ",\"restored\":false,\"result\":\"failed\",\"what\":\"check\"}",
       kFailedAt + "po PERSTAM plik nie zgadza si\xA9 z kopi\xA5: "
           "biuro/2008K880.06: r\xA2\xBEni si\xA9 poza datami.\r\n"},
      {"dates left", datesLeft, true,
       "{\"check\":\"dates_left\"," + kPath +
           ",\"sha256_after\":\"bbbb\",\"step\":\"failed\",\"what\":\"check\"}",
       "{\"check\":\"dates_left\"," + kWalked +
           ",\"restored\":false,\"result\":\"failed\",\"what\":\"check\"}",
       kFailedAt + "po PERSTAM plik nie zgadza si\xA9 z kopi\xA5: "
           "biuro/2008K880.06: zosta\x88y daty do zmiany.\r\n"},
      {"dates not the copy's", otherDates, true,
       "{\"check\":\"other_dates\"," + kPath +
           ",\"sha256_after\":\"bbbb\",\"step\":\"failed\",\"what\":\"check\"}",
       "{\"check\":\"other_dates\"," + kWalked +
           ",\"restored\":false,\"result\":\"failed\",\"what\":\"check\"}",
       kFailedAt + "po PERSTAM plik nie zgadza si\xA9 z kopi\xA5: "
           "biuro/2008K880.06: r\xA2\xBEni si\xA9 w datach nie tylko "
           "miesi\xA5" "cem i rokiem.\r\n"},
      {"not put back", Failed(FileStep::PutBack, Failure::Restore,
                               kOsAccessDenied),
       true, "null", "",
       kFailedAt + "nie mo\xBEna przywr\xA2" "ci\x86 pliku biuro/2008K880.06: "
           "brak dost\xA9pu albo to nie jest zwyk\x88y plik.\r\n"
           "Kopia jest ca\x88" "a, wskazuje j\xA5 dziennik: "
           "/kopie/20080615-123456/biuro/2008K880.06\r\n"},
      {"a copy not put back", restoreDiffers, true, "null", "",
       kFailedAt + "nie mo\xBEna przywr\xA2" "ci\x86 pliku biuro/2008K880.06 z "
           "kopii /kopie/20080615-123456/biuro/2008K880.06: kopia odczytana "
           "z dysku r\xA2\xBEni si\xA9 od pliku.\r\n"
           "Kopia jest ca\x88" "a, wskazuje j\xA5 dziennik: "
           "/kopie/20080615-123456/biuro/2008K880.06\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    Report report;
    FileRecord record = Record(c.perstamRan ? &perstam : nullptr);
    EXPECT_EQ(c.journal, JournalLine(c.outcome, record).dump());
    bool isResult = c.outcome.kind != Kind::Done ||
                    c.outcome.step == FileStep::Check;
    if (isResult && c.outcome.what != Failure::Restore) {
      EXPECT_EQ(c.json, ResultJson(c.outcome, &asItWas, record).dump());
    }
    SayOutcome(report, c.outcome, record);
    EXPECT_EQ(c.polish, os.console);
  }
}

// A failed file's result says whether its put back wrote the copy.
TEST(OutcomeWords, AFailedResultTellsWhetherTheCopyWasPutBack) {
  FileRecord record = Record(nullptr);
  Outcome failed = Failed(FileStep::Restamp, Failure::Start, 2);
  Outcome restored = Make(FileStep::PutBack, Outcome::Kind::Done);
  restored.restored = true;
  Outcome notRestored = Failed(FileStep::PutBack, Failure::Restore, 5);
  // The failure is the same in both calls and only the put back changes. A missing key would come
  // back as null, which equals neither true nor false, so both lines also prove that the key is
  // there.
  EXPECT_EQ(true, ResultJson(failed, &restored, record)["restored"]);
  EXPECT_EQ(false, ResultJson(failed, &notRestored, record)["restored"]);
}

}  // namespace

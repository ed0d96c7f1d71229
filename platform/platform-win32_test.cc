// The Win32 platform against the real system calls (run under Wine in CI):
// the codes files give, sharing between two opens, partial transfers, the
// entry lookup and redirected console output.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace {

// Gives each test a new, empty directory of its own under the system's temporary path. What
// MakeFile and MakeDir create is recorded and removed again in TearDown. A test that creates an
// entry by another route has to add it to made_ or dirs_ itself, or the directory is not empty at
// the end and stays behind.
class Win32PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    char name[MAX_PATH];
    // With 0 as the number the system picks a free name and also creates an empty file under it.
    // That file has to go before a directory can take the name.
    ASSERT_NE(GetTempFileNameA(temp, "pst", 0, name), 0u);
    // The unique name becomes our directory.
    ASSERT_TRUE(DeleteFileA(name));
    ASSERT_TRUE(CreateDirectoryA(name, nullptr));
    dir_ = name;
  }

  void TearDown() override {
    // RemoveDirectoryA takes only empty directories, so files go first, then directories in
    // reverse order of making, so that a nested one goes before its parent. Results are ignored,
    // since a test may already have removed an entry.
    for (const std::string& f : made_) DeleteFileA(f.c_str());
    for (auto d = dirs_.rbegin(); d != dirs_.rend(); ++d)
      RemoveDirectoryA(d->c_str());
    RemoveDirectoryA(dir_.c_str());
  }

  // Only joins the text and creates nothing. The name may have several parts, as in "nowhere\\x",
  // to reach below the test's directory or to name something that does not exist.
  std::string Path(const char* name) { return dir_ + "\\" + name; }

  // Writes the file with direct system calls, so the starting state does not depend on the
  // platform layer being tested. An existing file is emptied first. The handle shares nothing and
  // must be closed before returning, or the test's own open would meet a sharing violation.
  std::string MakeFile(const char* name, const std::string& data) {
    std::string path = Path(name);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    EXPECT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()),
                          &put, nullptr));
    CloseHandle(h);
    made_.push_back(path);
    return path;
  }

  std::string MakeDir(const char* name) {
    std::string path = Path(name);
    EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
    dirs_.push_back(path);
    return path;
  }

  // Reads with a single call of up to 4096 bytes, so a longer file would be compared only by its
  // beginning; the largest one here has 1000. The sharing flags let it open a file that still has
  // a writer, provided that writer shares reading.
  std::string Contents(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    std::string data(4096, '\0');
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, data.data(), static_cast<DWORD>(data.size()),
                         &got, nullptr));
    CloseHandle(h);
    data.resize(got);
    return data;
  }

  Platform& os = NativePlatform();
  std::string dir_;
  std::vector<std::string> made_;
  // Kept in order of making: a parent must be added before its child for TearDown's backward walk
  // to work.
  std::vector<std::string> dirs_;
};

// Asks for the most access and refuses nothing to others, so a failed open in the tests using it
// comes from the name and not from sharing.
constexpr TOpenMode kReadWriteAll{Access::ReadWrite, Sharing::All};

TEST_F(Win32PlatformTest, OpenGivesTheSystemsCodes) {
  std::string dir = MakeDir("2008K880.6");
  struct Case {
    std::string name;
    OsCode code;
  };
  // The first two differ in which part is missing: with the directory there and only the last name
  // absent the code is file not found, while a missing directory on the way gives path not found.
  const Case cases[] = {
      {Path("2008K880.7"), kOsFileNotFound},
      {Path("nowhere\\2008K880.6"), kOsPathNotFound},
      {dir, kOsAccessDenied},    // a directory is no ledger
      {"NUL", kOsAccessDenied},  // nor is a device
  };
  for (const Case& c : cases) {
    FileRef file;
    EXPECT_EQ(os.Open(c.name.c_str(), kReadWriteAll, &file), c.code)
        << c.name;
  }
}

TEST_F(Win32PlatformTest, SharingDecidesASecondOpen) {
  std::string path = MakeFile("2008K880.6", std::string(400, 'x'));
  struct Case {
    TOpenMode first, second;
    OsCode code;
  };
  // Sharing is checked both ways: the second open's access must be allowed by the first one's
  // sharing, and the second's sharing must allow the access the first already has. In the third
  // row the first open shares everything, yet the second fails because it refuses the reading
  // already going on.
  const Case cases[] = {
      {{Access::ReadWrite, Sharing::All}, {Access::ReadWrite, Sharing::All},
       kOsOk},
      {{Access::ReadWrite, Sharing::None}, {Access::Read, Sharing::All},
       kOsSharingViolation},
      {{Access::Read, Sharing::All}, {Access::ReadWrite, Sharing::None},
       kOsSharingViolation},
      {{Access::Read, Sharing::DenyWrite}, {Access::Read, Sharing::All},
       kOsOk},
      {{Access::Read, Sharing::DenyWrite}, {Access::ReadWrite, Sharing::All},
       kOsSharingViolation},
      {{Access::Write, Sharing::DenyRead}, {Access::Write, Sharing::All},
       kOsOk},
      {{Access::Write, Sharing::DenyRead}, {Access::Read, Sharing::All},
       kOsSharingViolation},
  };
  for (const Case& c : cases) {
    FileRef first, second;
    ASSERT_EQ(os.Open(path.c_str(), c.first, &first), kOsOk);
    // Windows applies sharing to each open handle and not to each process, so two opens in this
    // one program are enough to meet a violation.
    OsCode code = os.Open(path.c_str(), c.second, &second);
    EXPECT_EQ(code, c.code) << int(c.first.access) << int(c.first.sharing)
                            << " then " << int(c.second.access)
                            << int(c.second.sharing);
    if (code == kOsOk) {
      EXPECT_EQ(os.Close(second), kOsOk);
    }
    // The first open has to end with its row, or it would take part in the next row's sharing
    // check.
    EXPECT_EQ(os.Close(first), kOsOk);
  }
}

TEST_F(Win32PlatformTest, TransfersAtOffsetsAndStopsAtTheEnd) {
  std::string data(1000, '\0');
  // Since 7 is odd, the bytes repeat only after 256, so data taken from a slightly wrong offset
  // does not match. Byte 400 is 2800 modulo 256, or 240, and byte 401 is 247.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  std::string path = MakeFile("2008K880.6", data);
  FileRef file;
  ASSERT_EQ(os.Open(path.c_str(), kReadWriteAll, &file), kOsOk);
  uint64_t size = 0;
  ASSERT_EQ(os.Size(file, &size), kOsOk);
  EXPECT_EQ(size, 1000u);

  char buf[400];
  size_t done = 99;
  ASSERT_EQ(os.ReadAt(file, 400, buf, 400, &done), kOsOk);
  EXPECT_EQ(done, 400u);
  EXPECT_EQ(std::string(buf, 400), data.substr(400, 400));
  // Past the end: what there is, and no error.
  ASSERT_EQ(os.ReadAt(file, 800, buf, 400, &done), kOsOk);
  EXPECT_EQ(done, 200u);
  // Starting wholly beyond the 1000 bytes is also a success with a count of 0. The buffer still
  // holds bytes of the earlier read, so only the count tells the caller that nothing came.
  ASSERT_EQ(os.ReadAt(file, 5000, buf, 400, &done), kOsOk);
  EXPECT_EQ(done, 0u);

  std::string entry(400, 'E');
  ASSERT_EQ(os.WriteAt(file, 400, entry.data(), 400, &done), kOsOk);
  EXPECT_EQ(done, 400u);
  EXPECT_EQ(os.Flush(file), kOsOk);
  EXPECT_EQ(os.Close(file), kOsOk);
  // The write replaces bytes 400 to 799 in place: both sides keep their data and the length stays
  // 1000.
  EXPECT_EQ(Contents(path), data.substr(0, 400) + entry + data.substr(800));
}

// The system's own ReadFile and WriteFile, and stand-ins that move a little
// over half of what they are asked for, as a network share may: put in the
// program's import table for one test, so the layer's own loop has to
// continue each transfer.
using ReadFileFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD,
                                  LPOVERLAPPED);
ReadFileFn systemReadFile;
WriteFileFn systemWriteFile;
int shortReads = 0;
int shortWrites = 0;

// For 3 or more the result is less than n but never 0, so a caller that continues always gets
// forward: 800 gives 401, 399 gives 200 and 3 gives 2. Requests of 0, 1 or 2 pass whole.
DWORD Shorter(DWORD n) { return n < 3 ? n : n / 2 + 1; }

// The signature and WINAPI convention must match the system function exactly, because callers
// reach this through a slot they take for ReadFile.
BOOL WINAPI ShortReadFile(HANDLE h, LPVOID buf, DWORD n, LPDWORD got,
                          LPOVERLAPPED overlapped) {
  shortReads += n >= 3;
  return systemReadFile(h, buf, Shorter(n), got, overlapped);
}

BOOL WINAPI ShortWriteFile(HANDLE h, LPCVOID buf, DWORD n, LPDWORD put,
                           LPOVERLAPPED overlapped) {
  shortWrites += n >= 3;
  return systemWriteFile(h, buf, Shorter(n), put, overlapped);
}

// Sets the import-table slot of kernel32's `name` in this program to
// `replacement`; returns what it held, or null when there is no such slot.
void* SwapImport(const char* name, void* replacement) {
  // A null name gives the base of the running program itself, so only calls made from this program
  // are redirected; the import tables of loaded libraries stay as they are. The addresses in the
  // headers below are offsets from this base.
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // The descriptors have no count; one with a zero Name ends the array.
  for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(
           base + imports.VirtualAddress);
       module->Name; ++module) {
    // Library names are compared without letter case. Once the program is loaded the slots hold
    // addresses, so function names can be found only through OriginalFirstThunk, and a descriptor
    // lacking it is passed over.
    if (_stricmp(reinterpret_cast<const char*>(base + module->Name),
                 "kernel32.dll") != 0 ||
        module->OriginalFirstThunk == 0)
      continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + module->OriginalFirstThunk);
    auto* slots =
        reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
    // The two arrays run in parallel: the name at one index belongs to the slot at the same index,
    // so both pointers must advance together, also on continue.
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by number has no name record, and its value must not be used as an offset to
      // one.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
          base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name))
        continue;
      DWORD was;
      // The slot may lie in a page that is read-only after loading. If it cannot be made writable,
      // nothing has been changed and the caller gets null.
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function,
                          PAGE_READWRITE, &was))
        return nullptr;
      void* previous = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      // Puts the page's former protection back. The call needs somewhere to store the protection
      // it replaces, so the same variable is used again.
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was,
                     &was);
      return previous;
    }
  }
  return nullptr;
}

TEST_F(Win32PlatformTest, ShortTransfersAreContinuedToTheEnd) {
  std::string data(1000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 13 + 1);
  std::string path = MakeFile("2008K880.6", data);
  FileRef file;
  ASSERT_EQ(os.Open(path.c_str(), kReadWriteAll, &file), kOsOk);
  // The pointer is set only after the slot is swapped, so no read through this program may happen
  // between the two steps. The file is made and opened before the swap, with the real functions in
  // place.
  systemReadFile = reinterpret_cast<ReadFileFn>(
      SwapImport("ReadFile", reinterpret_cast<void*>(&ShortReadFile)));
  systemWriteFile = reinterpret_cast<WriteFileFn>(
      SwapImport("WriteFile", reinterpret_cast<void*>(&ShortWriteFile)));
  shortReads = shortWrites = 0;
  char buf[800];
  size_t read = 0, written = 0;
  std::string entries(800, 'E');
  OsCode readCode = kOsOk, writeCode = kOsOk;
  // If either swap failed its pointer is null, and a transfer would not test what is meant, so
  // both are left out.
  if (systemReadFile && systemWriteFile) {
    readCode = os.ReadAt(file, 100, buf, sizeof buf, &read);
    writeCode = os.WriteAt(file, 150, entries.data(), entries.size(),
                           &written);
  }
  // Each slot is restored on its own, since one swap may have worked when the other did not.
  if (systemReadFile)
    SwapImport("ReadFile", reinterpret_cast<void*>(systemReadFile));
  if (systemWriteFile)
    SwapImport("WriteFile", reinterpret_cast<void*>(systemWriteFile));
  ASSERT_TRUE(systemReadFile && systemWriteFile)
      << "ReadFile or WriteFile is not in the import table";
  EXPECT_EQ(os.Close(file), kOsOk);
  EXPECT_EQ(readCode, kOsOk);
  EXPECT_EQ(read, sizeof buf);
  // The read came before the write, so the buffer must hold the original bytes 100 to 899.
  EXPECT_EQ(std::string(buf, sizeof buf), data.substr(100, 800));
  EXPECT_EQ(writeCode, kOsOk);
  EXPECT_EQ(written, entries.size());
  // Each transfer was cut short time and again.
  EXPECT_GE(shortReads, 5);
  EXPECT_GE(shortWrites, 5);
  EXPECT_EQ(Contents(path), data.substr(0, 150) + entries + data.substr(950));
}

TEST_F(Win32PlatformTest, WriteThroughAReadOnlyOpenFails) {
  std::string path = MakeFile("kolory.qx", std::string(11, '\x07'));
  FileRef file;
  ASSERT_EQ(os.Open(path.c_str(), {Access::Read, Sharing::None}, &file),
            kOsOk);
  // The odd starting value shows whether a failed write really sets the count to 0 or merely
  // leaves it alone.
  size_t done = 99;
  EXPECT_EQ(os.WriteAt(file, 0, "xx", 2, &done), kOsAccessDenied);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(os.Close(file), kOsOk);
  EXPECT_EQ(Contents(path), std::string(11, '\x07'));
}

TEST_F(Win32PlatformTest, FindEntryTellsFilesFromDirectories) {
  MakeFile("kolory.qx", "x");
  MakeDir("TEMP");
  struct Case {
    std::string name;
    bool found, isDirectory;
  };
  // Patterns are accepted too: a name with * or ? counts as found when an entry fits it, and the
  // directory flag then describes that entry.
  const Case cases[] = {
      {Path("kolory.qx"), true, false},
      {Path("TEMP"), true, true},
      {Path("temp"), true, true},  // names ignore letter case
      {Path("TEMP\\"), false, false},  // a trailing separator names nothing
      {Path("*.qx"), true, false},
      {Path("T?MP"), true, true},
      {Path("missing"), false, false},
      {Path("nowhere\\x"), false, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that finds the entry but never sets
    // the flag fails. When nothing is found the flag is not looked at.
    bool isDirectory = !c.isDirectory;
    EXPECT_EQ(os.FindEntry(c.name.c_str(), &isDirectory), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(isDirectory, c.isDirectory) << c.name;
    }
  }
}

TEST_F(Win32PlatformTest, NamesTheModuleAndItsOffsets) {
  char name[256];
  // The size passed is the room for characters without the closing zero, hence one less than the
  // array.
  os.ModuleName(name, 255);
  EXPECT_STRCASEEQ(name, "perstam_tests.exe");
  char path[1024];
  size_t n = os.ExecutablePath(path, 1023);
  // Must hold before the lines below subtract the name's length, or they would point before the
  // start of the buffer. With "C:\\t\\perstam_tests.exe" n is 22 and the name 17, so the name
  // starts at 5 and the separator is at 4.
  ASSERT_GT(n, std::strlen(name));
  EXPECT_STRCASEEQ(path + n - std::strlen(name), name);
  EXPECT_EQ(path[n - std::strlen(name) - 1], '\\');
  // A path that does not fit is cut to the room given and still closed with a zero, at index 5
  // here.
  EXPECT_EQ(os.ExecutablePath(path, 5), 5u);
  EXPECT_EQ(path[5], '\0');

  // A code address lies inside the image, counted from its start.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(
      GetModuleHandleA(nullptr));
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      reinterpret_cast<const char*>(dos) + dos->e_lfanew);
  uintptr_t offset =
      os.CodeOffset(reinterpret_cast<const void*>(&NativePlatform));
  // The image begins with its headers, so no function can have offset 0.
  EXPECT_GT(offset, 0u);
  EXPECT_LT(offset, nt->OptionalHeader.SizeOfImage);
}

// Filled in through the void pointer handed to ForEachEnv, since its callbacks here capture
// nothing.
struct EnvSeen {
  int visits = 0;
  bool found = false;
};

TEST_F(Win32PlatformTest, WalksTheEnvironmentAndStopsOnRequest) {
  ASSERT_TRUE(SetEnvironmentVariableA("PERSTAM_TEST_VAR", "C:\\X y"));
  EnvSeen seen;
  os.ForEachEnv(
      [](const char* entry, void* ctx) {
        auto* s = static_cast<EnvSeen*>(ctx);
        ++s->visits;
        // An entry arrives as one string, name and value joined by an equals sign. Returning false
        // ends the walk, returning true goes on to the next.
        if (std::strcmp(entry, "PERSTAM_TEST_VAR=C:\\X y") == 0) {
          s->found = true;
          return false;
        }
        return true;
      },
      &seen);
  EXPECT_TRUE(seen.found);
  // The variable set above is still there, so at least one entry exists and a walk that obeys the
  // first false makes exactly one visit.
  EnvSeen first;
  os.ForEachEnv(
      [](const char*, void* ctx) {
        ++static_cast<EnvSeen*>(ctx)->visits;
        return false;
      },
      &first);
  EXPECT_EQ(first.visits, 1);
  SetEnvironmentVariableA("PERSTAM_TEST_VAR", nullptr);
}

TEST_F(Win32PlatformTest, CurrentDirectoryAndDate) {
  char before[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof before, before), 0u);
  // The current directory belongs to the whole process, and Windows does not remove a directory
  // while it is current. It is therefore put back before the checks and before TearDown.
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
  char got[MAX_PATH];
  size_t n = os.CurrentDirectory(got, sizeof got - 1);
  SetCurrentDirectoryA(before);
  EXPECT_EQ(std::string(got, n), dir_);
  // Even a root such as "C:\\" has three characters, so a room of 2 always cuts the result, and
  // the count returned is what was stored.
  EXPECT_EQ(os.CurrentDirectory(got, 2), 2u);

  LocalDate date{};
  os.GetLocalDate(&date);
  EXPECT_GE(date.year, 2000);
  EXPECT_TRUE(date.month >= 1 && date.month <= 12);
  EXPECT_TRUE(date.day >= 1 && date.day <= 31);
  // Days of the week run from 0, Sunday, to 6, as in the system's own wDayOfWeek.
  EXPECT_LE(date.weekDay, 6);
}

// Standard output sent to a file: every kind of text goes out as the exact
// bytes, code page 852 and CR LF, nothing translated; nobody watches it, so
// the dots may go many to a write.
TEST_F(Win32PlatformTest, RedirectedOutputIsTheExactBytes) {
  std::string path = MakeFile("out.txt", "");
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  os.Start(0, nullptr);
  const char program[] = "Konwertuj\xA9 dane z ";
  const char name[] = "2008K880.6";
  const char report[] = "Exception EInOutError\r\nFile not found.";
  bool live = os.ConsoleIsLive();
  bool terminal = os.OutputIsTerminal();
  size_t shown = 0;
  OsCode a = os.ConsoleWrite(ConsoleText::Program, program,
                             sizeof program - 1, &shown);
  OsCode b = os.ConsoleWrite(ConsoleText::Name, name, sizeof name - 1);
  OsCode c = os.ConsoleWrite(ConsoleText::Program, "\r\n", 2);
  OsCode d = os.ConsoleWrite(ConsoleText::Report, report, sizeof report - 1);
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  os.Start(0, nullptr);
  CloseHandle(out);
  EXPECT_FALSE(live);
  EXPECT_FALSE(terminal);
  EXPECT_EQ(a, kOsOk);
  EXPECT_EQ(shown, sizeof program - 1);
  EXPECT_EQ(b, kOsOk);
  EXPECT_EQ(c, kOsOk);
  EXPECT_EQ(d, kOsOk);
  EXPECT_EQ(Contents(path),
            std::string(program) + name + "\r\n" + report);
}

TEST_F(Win32PlatformTest, WritingToAClosedStandardOutputFails) {
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  os.Start(0, nullptr);
  OsCode code = os.ConsoleWrite(ConsoleText::Program, "x", 1);
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  os.Start(0, nullptr);
  // Only a failure is asked for, not a particular code.
  EXPECT_NE(code, kOsOk);
}

TEST_F(Win32PlatformTest, NewNamesAreMadeOnceAndNeverOverATakenOne) {
  std::string ledger = MakeFile("2008K880.6", "ksiega");
  std::string dir = MakeDir("SUB");
  struct Case {
    std::string name;
    OsCode file;       // CreateNew
    OsCode directory;  // MakeDirectory
  };
  // The numbers are the system's own: creating a file over a taken name gives 80,
  // ERROR_FILE_EXISTS, and creating a directory gives 183, ERROR_ALREADY_EXISTS, whether a file or
  // a directory holds the name. A missing parent gives 3 for both.
  const Case cases[] = {
      {ledger, 80, 183},
      {dir, 80, 183},
      {Path("nowhere\\kopia"), 3, 3},
  };
  for (const Case& c : cases) {
    FileRef file;
    EXPECT_EQ(os.CreateNew(c.name.c_str(), &file), c.file) << c.name;
    EXPECT_EQ(os.MakeDirectory(c.name.c_str()), c.directory) << c.name;
  }
  EXPECT_EQ(Contents(ledger), "ksiega");

  std::string copy = Path("2008K880.bak");
  FileRef file;
  ASSERT_EQ(os.CreateNew(copy.c_str(), &file), kOsOk);
  // CreateNew does not go through MakeFile, so the file is recorded for removal by hand.
  made_.push_back(copy);
  FileRef other;
  // The reader itself allows everything, so the refusal comes from the new file's own open, which
  // does not share reading.
  EXPECT_EQ(os.Open(copy.c_str(), {Access::Read, Sharing::All}, &other),
            kOsSharingViolation);
  size_t done = 0;
  ASSERT_EQ(os.WriteAt(file, 0, "lipiec", 6, &done), kOsOk);
  ASSERT_EQ(os.SetSize(file, 3), kOsOk);
  uint64_t size = 0;
  ASSERT_EQ(os.Size(file, &size), kOsOk);
  EXPECT_EQ(size, 3u);
  // Cutting to 3 leaves "lip"; growing to 5 does not bring back the old letters but adds two zero
  // bytes.
  ASSERT_EQ(os.SetSize(file, 5), kOsOk);
  EXPECT_EQ(os.Close(file), kOsOk);
  EXPECT_EQ(Contents(copy), std::string("lip\0\0", 5));

  std::string copies = Path("KOPIE");
  ASSERT_EQ(os.MakeDirectory(copies.c_str()), kOsOk);
  dirs_.push_back(copies);
  EXPECT_NE(GetFileAttributesA(copies.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(os.FlushDirectory(copies.c_str()), kOsOk);
  EXPECT_EQ(os.FlushDirectory(dir_.c_str()), kOsOk);
  OsCode missing = os.FlushDirectory(Path("NIE-MA").c_str());
  // With only the last part missing either code is accepted, while a missing parent below must
  // give path not found.
  EXPECT_TRUE(missing == kOsFileNotFound || missing == kOsPathNotFound)
      << missing;
  EXPECT_EQ(os.FlushDirectory(Path("nowhere\\x").c_str()), kOsPathNotFound);
}

// One entry of an access list, as the system reads it back.
struct Ace {
  int type;         // 0: allowed
  int flags;        // 0x1 files, 0x2 directories inherit it; 0x10 inherited
  uint32_t mask;    // 0x1F01FF: full control of a file or directory
  std::string sid;  // as text: "S-1-5-18"
  bool operator==(const Ace&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Ace& ace) {
  return out << "{" << ace.type << ", 0x" << std::hex << ace.flags << ", 0x"
             << ace.mask << std::dec << ", " << ace.sid << "}";
}

// The access list of `path` as the system reads it back, and whether it is
// protected from what its parent would pass on.
struct Rights {
  bool found = false;
  bool isProtected = false;
  std::vector<Ace> aces;
};

Rights RightsIn(PSECURITY_DESCRIPTOR sd);

Rights RightsOf(const std::string& path) {
  DWORD size = 0;
  GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<char> buffer(size);
  auto* sd = reinterpret_cast<PSECURITY_DESCRIPTOR>(buffer.data());
  if (size == 0 || !GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION,
                                     sd, size, &size))
    return Rights{};
  return RightsIn(sd);
}

// The same of a descriptor in memory.
Rights RightsIn(PSECURITY_DESCRIPTOR sd) {
  Rights rights;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorControl(sd, &control, &revision) ||
      !GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted) || !present ||
      !acl)
    return rights;
  rights.found = true;
  rights.isProtected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(acl, i, &entry)) return Rights{};
    auto* header = static_cast<ACE_HEADER*>(entry);
    Ace ace{header->AceType, header->AceFlags, 0, ""};
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
        header->AceType == ACCESS_DENIED_ACE_TYPE) {
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      ace.mask = allowed->Mask;
      char* text = nullptr;
      if (ConvertSidToStringSidA(&allowed->SidStart, &text)) {
        ace.sid = text;
        LocalFree(text);
      }
    }
    rights.aces.push_back(ace);
  }
  return rights;
}

// The running user's SID as text, from the process's token.
std::string OurSid() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  std::string sid;
  char* text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid,
                             &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

// A directory open to everyone, as a share's folder may be: what it holds
// would be open to everyone too, were its list passed on.
std::string MakeOpenDirectory(const std::string& path) {
  SECURITY_ATTRIBUTES everyone{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
          "D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
          &everyone.lpSecurityDescriptor, nullptr))
    return "";
  bool made = CreateDirectoryA(path.c_str(), &everyone);
  LocalFree(everyone.lpSecurityDescriptor);
  return made ? path : "";
}

// A directory the repair makes (the backup directory, a run's, those
// beneath it) lets no one in but its maker, the system and the
// Administrators, as 0700 lets in no one but its owner and root on Linux,
// whatever its parent allows. Wine keeps no access list: it makes the
// directory's Unix mode from the one given, and reads a list back from the
// mode, where Everyone shows for the bits of others.
TEST_F(Win32PlatformTest, DirectoriesMadeLetNoOneElseIn) {
  std::string user = OurSid();
  ASSERT_NE(user, "");
  std::string open = MakeOpenDirectory(Path("WSPOLNY"));
  ASSERT_NE(open, "");
  dirs_.push_back(open);
  std::string run = open + "\\20261215-104201";
  ASSERT_EQ(os.MakeDirectory(run.c_str()), kOsOk);
  dirs_.push_back(run);
  Rights rights = RightsOf(run);
  ASSERT_TRUE(rights.found);
  bool userHasAll = false;
  for (const Ace& ace : rights.aces) {
    EXPECT_TRUE(ace.sid == user || ace.sid == "S-1-5-18" ||
                ace.sid == "S-1-5-32-544")
        << ace;
    userHasAll |= ace.type == 0 && ace.sid == user && ace.mask == 0x1F01FF;
  }
  EXPECT_TRUE(userHasAll) << ::testing::PrintToString(rights.aces);
}

// The slot of this program's import table through which it calls
// `function` of `library`, or null.
void** ImportSlot(const char* library, const char* function) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(
           base + imports.VirtualAddress);
       entry->Name; ++entry) {
    if (_stricmp(reinterpret_cast<char*>(base + entry->Name), library) != 0 ||
        entry->OriginalFirstThunk == 0)
      continue;
    auto* names =
        reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* named = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(
          base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<char*>(named->Name), function) == 0)
        return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

// What the system was asked to make a directory with: the rights in the
// descriptor the call carried, caught on its way (the call itself goes on).
struct MadeWith {
  static inline decltype(&CreateDirectoryW) real = nullptr;
  static inline bool called = false;
  static inline bool carried = false;
  static inline Rights rights;
  static BOOL WINAPI Caught(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
    called = true;
    carried = attributes && attributes->lpSecurityDescriptor;
    if (carried) rights = RightsIn(attributes->lpSecurityDescriptor);
    return real(path, attributes);
  }
};

// Wine keeps no access list, so the list a directory is made with is read
// from the call that makes it: exactly full control for the running user,
// the system and the Administrators, passed on to what is made inside,
// and protected, so that nothing of the parent's (Everyone, Users) is
// inherited.
TEST_F(Win32PlatformTest, DirectoriesAreAskedForWithTheirMakersRightsAlone) {
  std::string user = OurSid();
  ASSERT_NE(user, "");
  void** slot = ImportSlot("kernel32.dll", "CreateDirectoryW");
  ASSERT_NE(slot, nullptr) << "no import of CreateDirectoryW to catch";
  DWORD was = 0;
  ASSERT_TRUE(VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was));
  MadeWith::real = reinterpret_cast<decltype(&CreateDirectoryW)>(*slot);
  MadeWith::called = MadeWith::carried = false;
  *slot = reinterpret_cast<void*>(&MadeWith::Caught);
  std::string run = Path("20261215-104201");
  OsCode code = os.MakeDirectory(run.c_str());
  *slot = reinterpret_cast<void*>(MadeWith::real);
  VirtualProtect(slot, sizeof *slot, was, &was);
  ASSERT_EQ(code, kOsOk);
  dirs_.push_back(run);
  ASSERT_TRUE(MadeWith::called);
  ASSERT_TRUE(MadeWith::carried) << "made with no descriptor of its own";
  ASSERT_TRUE(MadeWith::rights.found);
  EXPECT_TRUE(MadeWith::rights.isProtected);
  const std::vector<Ace> asked = {{0, 0x3, 0x1F01FF, user},
                                  {0, 0x3, 0x1F01FF, "S-1-5-18"},
                                  {0, 0x3, 0x1F01FF, "S-1-5-32-544"}};
  EXPECT_EQ(MadeWith::rights.aces, asked);
}

// Where the system keeps the list a directory is given (Windows itself):
// exactly full control for the running user, the system and the
// Administrators, protected from the parent's list, passed on to every
// file and directory made inside; a file made in it, or in a directory
// made in that, inherits the same and nothing of the parent's.
TEST_F(Win32PlatformTest, DirectoriesMadePassTheirMakersRightsOn) {
  std::string user = OurSid();
  ASSERT_NE(user, "");
  std::string open = MakeOpenDirectory(Path("WSPOLNY"));
  ASSERT_NE(open, "");
  dirs_.push_back(open);
  Rights parent = RightsOf(open);
  ASSERT_TRUE(parent.found);
  if (parent.aces != std::vector<Ace>{{0, 0x3, 0x1F01FF, "S-1-1-0"}})
    GTEST_SKIP() << "the system keeps no access list a directory is given";

  std::string run = open + "\\20261215-104201";
  ASSERT_EQ(os.MakeDirectory(run.c_str()), kOsOk);
  dirs_.push_back(run);
  std::string below = run + "\\biuro";
  ASSERT_EQ(os.MakeDirectory(below.c_str()), kOsOk);
  dirs_.push_back(below);
  std::string journal = run + "\\journal.jsonl";
  FileRef file;
  ASSERT_EQ(os.CreateNew(journal.c_str(), &file), kOsOk);
  made_.push_back(journal);
  EXPECT_EQ(os.Close(file), kOsOk);
  std::string copy = below + "\\2008K880.6";
  ASSERT_EQ(os.CreateNew(copy.c_str(), &file), kOsOk);
  made_.push_back(copy);
  EXPECT_EQ(os.Close(file), kOsOk);

  const std::vector<Ace> made = {{0, 0x3, 0x1F01FF, user},
                                 {0, 0x3, 0x1F01FF, "S-1-5-18"},
                                 {0, 0x3, 0x1F01FF, "S-1-5-32-544"}};
  const std::vector<Ace> inherited = {{0, 0x10, 0x1F01FF, user},
                                      {0, 0x10, 0x1F01FF, "S-1-5-18"},
                                      {0, 0x10, 0x1F01FF, "S-1-5-32-544"}};
  for (const std::string& directory : {run, below}) {
    Rights rights = RightsOf(directory);
    ASSERT_TRUE(rights.found) << directory;
    EXPECT_TRUE(rights.isProtected) << directory;
    EXPECT_EQ(rights.aces, made) << directory;
  }
  for (const std::string& name : {journal, copy}) {
    Rights rights = RightsOf(name);
    ASSERT_TRUE(rights.found) << name;
    EXPECT_FALSE(rights.isProtected) << name;
    EXPECT_EQ(rights.aces, inherited) << name;
  }
}

// A directory locked exclusively is kept from every other lock on it, one
// held shared from an exclusive one only; a lock is the directory's
// however it is named, and let go with its close. What keeps two runs
// apart is the system's own objects, not the process: two locks in one
// process collide as those of two would.
TEST_F(Win32PlatformTest, DirectoryLocksKeepOverlappingHoldersApart) {
  std::string biuro = MakeDir("BIURO");
  std::string nowak = MakeDir("BIURO\\NOWAK");
  std::string kowalski = MakeDir("BIURO\\KOWALSKI");
  struct Case {
    bool first, second;  // exclusive?
    OsCode code;         // of the second
  };
  const Case cases[] = {
      {true, true, 32}, {true, false, 32}, {false, true, 32},
      {false, false, 0}};
  // Another name for the same directory: another case, a separator at
  // the end, a "." and a ".." on the way.
  const std::string names[] = {biuro, dir_ + "\\biuro\\",
                               nowak + "\\..\\.\\Biuro\\..\\..\\BIURO"};
  for (const Case& c : cases)
    for (const std::string& name : names) {
      FileRef first, second;
      ASSERT_EQ(os.LockDirectory(biuro.c_str(), c.first, &first), kOsOk);
      EXPECT_NE(first.handle, -1);
      EXPECT_EQ(os.LockDirectory(name.c_str(), c.second, &second), c.code)
          << c.first << c.second << " " << name;
      if (c.code == kOsOk) {
        EXPECT_EQ(os.Close(second), kOsOk);
      }
      // Let go: the same lock is taken again, either way.
      EXPECT_EQ(os.Close(first), kOsOk);
      ASSERT_EQ(os.LockDirectory(name.c_str(), c.second, &second), kOsOk);
      EXPECT_EQ(os.Close(second), kOsOk);
    }
  // Side by side, each exclusive with their parent shared, as two runs on
  // two clients hold them; a third on the parent itself is refused.
  FileRef locks[4];
  ASSERT_EQ(os.LockDirectory(nowak.c_str(), true, &locks[0]), kOsOk);
  ASSERT_EQ(os.LockDirectory(biuro.c_str(), false, &locks[1]), kOsOk);
  EXPECT_EQ(os.LockDirectory(kowalski.c_str(), true, &locks[2]), kOsOk);
  EXPECT_EQ(os.LockDirectory(biuro.c_str(), false, &locks[3]), kOsOk);
  FileRef parent;
  EXPECT_EQ(os.LockDirectory(biuro.c_str(), true, &parent), 32);
  for (FileRef& lock : locks) EXPECT_EQ(os.Close(lock), kOsOk);
  // What is not a directory, or not there, is no lock.
  std::string ledger = MakeFile("BIURO\\2008K880.6", "ksiega");
  FileRef none;
  EXPECT_EQ(os.LockDirectory(ledger.c_str(), true, &none), 267);
  EXPECT_EQ(none.handle, -1);
  EXPECT_EQ(os.LockDirectory(Path("NIE-MA").c_str(), true, &none), 2);
  // A drive's root is locked too (shared, as every run above its tree).
  FileRef root;
  ASSERT_EQ(os.LockDirectory(dir_.substr(0, 3).c_str(), false, &root), kOsOk);
  EXPECT_EQ(os.Close(root), kOsOk);
}

TEST_F(Win32PlatformTest, FullPathsByTheNamesAlone) {
  char before[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof before, before), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
  struct Case {
    std::string name;
    OsCode code;
    std::string full;
  };
  // None of the directories named below the test's own exist, so the answer must come from the
  // text: ".." drops the part before it, a slash becomes a backslash, a closing separator is
  // dropped except at a root, and climbing above the root stays there. An empty name gives code 2
  // and empty text.
  const Case cases[] = {
      {"kopie\\2008K880.bak", 0, dir_ + "\\kopie\\2008K880.bak"},
      {dir_ + "\\a\\..\\b\\.\\c", 0, dir_ + "\\b\\c"},
      {dir_ + "\\SUB\\", 0, dir_ + "\\SUB"},
      {"C:/BIURO/x", 0, "C:\\BIURO\\x"},
      {"C:\\", 0, "C:\\"},
      {"C:\\BIURO\\..\\..", 0, "C:\\"},
      {"", 2, ""},
  };
  std::vector<std::string> got;
  std::vector<OsCode> codes;
  for (const Case& c : cases) {
    char out[MAX_PATH + 1];
    codes.push_back(os.FullPath(c.name.c_str(), out, MAX_PATH));
    // Reads the buffer after failures too, so FullPath has to leave it closed with a zero in every
    // case.
    got.push_back(out);
  }
  char small[8];
  // The name alone has 12 characters and the room is 7. The result is not cut as a current
  // directory would be: the code is 206 and the buffer becomes empty, so no caller can use half a
  // path.
  OsCode tooLong = os.FullPath("2008K880.bak", small, 7);
  SetCurrentDirectoryA(before);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(codes[i], cases[i].code) << cases[i].name;
    EXPECT_EQ(got[i], cases[i].full) << cases[i].name;
  }
  EXPECT_EQ(tooLong, 206);
  EXPECT_STREQ(small, "");
}

TEST_F(Win32PlatformTest, RedirectedInputLinesAreTheExactBytes) {
  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  const std::string input =
      "tak\r\n\xA5\xA4\n" + std::string(20, 'x') + "\nostatnia";
  DWORD put = 0;
  // The 37 bytes fit the pipe's buffer, so this write returns although nobody is reading yet.
  ASSERT_TRUE(WriteFile(writeEnd, input.data(), DWORD(input.size()), &put,
                        nullptr));
  // With the last writing handle closed the reader meets the end of input; otherwise the read
  // after "ostatnia" would wait for ever.
  CloseHandle(writeEnd);
  HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, readEnd);
  bool terminal = os.InputIsTerminal();
  std::vector<std::string> lines;
  std::vector<OsCode> codes;
  std::vector<bool> ends;
  // Four lines are there, and two more reads show that the end is reported again and not just
  // once.
  for (int i = 0; i < 6; ++i) {
    char out[17];
    size_t n = 99;
    bool ended = false;
    codes.push_back(os.ReadInputLine(out, 16, &n, &ended));
    // Adds a mark when the line is not closed with a zero at its length, so that a missing zero
    // shows up in the comparison of lines.
    lines.push_back(std::string(out, n) + (out[n] == '\0' ? "" : "!"));
    ends.push_back(ended);
  }
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(readEnd);
  EXPECT_FALSE(terminal);
  EXPECT_EQ(codes, std::vector<OsCode>(6, kOsOk));
  // CR LF and a bare LF both end a line and neither is kept. Of the 20 x's 16 fit and the other
  // four are dropped, not given as the next line. The last line lacks an ending but still counts
  // as a line; only the read after it sets the end flag.
  EXPECT_EQ(lines, (std::vector<std::string>{"tak", "\xA5\xA4",
                                             std::string(16, 'x'), "ostatnia",
                                             "", ""}));
  EXPECT_EQ(ends, (std::vector<bool>{false, false, false, false, true, true}));
}

TEST_F(Win32PlatformTest, TheLocalTimeIsTheSystemsToTheSecond) {
  SYSTEMTIME before, after;
  ::GetLocalTime(&before);
  LocalTime now;
  os.GetLocalTime(&now);
  ::GetLocalTime(&after);
  bool matched = false;
  // The second may change during the calls, so the answer may agree with the reading before or the
  // one after.
  for (const SYSTEMTIME& t : {before, after})
    matched |= now.date.year == t.wYear && now.date.month == t.wMonth &&
               now.date.day == t.wDay && now.date.weekDay == t.wDayOfWeek &&
               now.hour == t.wHour && now.minute == t.wMinute &&
               now.second == t.wSecond;
  EXPECT_TRUE(matched);
}

// A directory's files opened through its open, as the survey and the
// repair's plan do: a symbolic link listed with a ledger's name, or put in
// the place of a file listed, is refused, never followed to what it names.
// Making a link may take a right the user lacks (and Wine 8 cannot make
// one): then the test skips.
TEST_F(Win32PlatformTest, ALinkWithALedgersNameIsNeverOpened) {
  // The links will lie in BIURO, the directory that is opened, and point to a file in INNY,
  // outside it, so following one would reach a foreign file.
  std::string biuro = MakeDir("BIURO");
  MakeDir("INNY");
  std::string other = MakeFile("INNY\\OBCY", "obcy plik");
  MakeFile("BIURO\\2008K880.6", "ksiega");
  std::string swapped = MakeFile("BIURO\\2009K880.12", "grudzien");
  std::string link = Path("BIURO\\2008K880.5");
  // Allowed without the right where the system is in developer mode.
  constexpr DWORD kUnprivileged = 0x2;
  // Systems that do not know the flag reject the call because of it, so a second try is made
  // without it.
  if (!CreateSymbolicLinkA(link.c_str(), other.c_str(), kUnprivileged) &&
      !CreateSymbolicLinkA(link.c_str(), other.c_str(), 0))
    GTEST_SKIP() << "no symbolic link can be made here: " << GetLastError();
  // Deleting a symbolic link by name removes the link and not the file it points to, so TearDown
  // can treat it like any other file.
  made_.push_back(link);
  // Wine 8 reports success yet makes nothing: only a link that is there
  // can be refused.
  DWORD attributes = GetFileAttributesA(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "the system said it made a symbolic link, but none is "
                    "there";

  DirRef dir;
  ASSERT_EQ(os.OpenDirectory(biuro.c_str(), &dir), kOsOk);
  std::vector<std::pair<std::string, EntryKind>> listed;
  ASSERT_EQ(os.ReadDirectory(
                dir,
                [](const char* name, EntryKind kind, void* ctx) {
                  static_cast<std::vector<std::pair<std::string, EntryKind>>*>(
                      ctx)
                      ->emplace_back(name, kind);
                  return true;
                },
                &listed),
            kOsOk);
  // Entries may come in any order, so each is judged by its name. The count of 3 then shows that
  // none is missing and that no "." or ".." was passed on.
  for (const auto& entry : listed)
    EXPECT_EQ(entry.second, entry.first == "2008K880.5" ? EntryKind::LinkedFile
                                                        : EntryKind::File)
        << entry.first;
  EXPECT_EQ(listed.size(), 3u);
  // Listed as a file, then a link put in its place.
  ASSERT_TRUE(DeleteFileA(swapped.c_str()));
  // The directory stays open during the exchange, so the opens below meet a link under a name that
  // was listed as a plain file. The path is already in made_.
  ASSERT_TRUE(
      CreateSymbolicLinkA(swapped.c_str(), other.c_str(), kUnprivileged) ||
      CreateSymbolicLinkA(swapped.c_str(), other.c_str(), 0));

  const char* links[] = {"2008K880.5", "2009K880.12"};
  const TOpenMode modes[] = {{Access::Read, Sharing::All},
                             {Access::ReadWrite, Sharing::None}};
  for (const char* name : links)
    for (const TOpenMode& mode : modes) {
      FileRef file;
      FileFacts facts;
      OsCode code = os.OpenInDirectory(dir, name, mode, &file, &facts);
      // 1921 is the system's ERROR_CANT_RESOLVE_FILENAME. It is expected for both links, under
      // reading as well as writing access.
      EXPECT_EQ(code, 1921) << name;
      if (code == kOsOk) {
        // If a link is opened after all, the handle is closed so that it does not also hinder the
        // later opens and the clean-up.
        EXPECT_EQ(os.Close(file), kOsOk);
      }
    }
  FileRef file;
  FileFacts facts;
  // An ordinary file through the same open directory still works, so the refusals above concern
  // the links alone. The size of 6 is that of "ksiega".
  ASSERT_EQ(os.OpenInDirectory(dir, "2008K880.6",
                               {Access::Read, Sharing::All}, &file, &facts),
            kOsOk);
  EXPECT_EQ(facts.size, 6u);
  EXPECT_EQ(os.Close(file), kOsOk);
  EXPECT_EQ(os.CloseDirectory(dir), kOsOk);
  // The link's target still has its text after the attempts to open it for writing.
  EXPECT_EQ(Contents(other), "obcy plik");
}

}  // namespace

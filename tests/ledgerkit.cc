// Development helper: writes sample monthly ledger files and lists their
// dates, for the demo and for tests.
//
//   ledgerkit make FILE COUNT DAY MONTH YEAR [TAIL]
//   ledgerkit dates FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kEntrySize = 400;
constexpr int kDates[] = {10, 14, 18, 22, 26};

// A file already at this path is overwritten from the start. Each entry is built in one buffer and
// written whole, then the tail follows byte by byte.
int Make(const char* path, long count, int day, int month, int year,
         long tail) {
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::perror(path);
    return 1;
  }
  unsigned char entry[kEntrySize];
  for (long i = 0; i < count; ++i) {
    // The filler depends on both entry and position, so neighbouring entries differ.
    for (int b = 0; b < kEntrySize; ++b)
      entry[b] = static_cast<unsigned char>((i * 7 + b * 13) & 0xFF);
    for (int k = 0; k < 5; ++k) {
      unsigned char* d = entry + kDates[k];
      if (k == 4) {  // the last date of each entry left empty
        std::memset(d, 0, 4);
        continue;
      }
      // DAY is the highest day, not the day written, and must not be zero: with 30, the entry at i
      // = 28 gets days 29, 30, 1 and 2.
      d[0] = static_cast<unsigned char>(1 + (i + k) % day);
      d[1] = static_cast<unsigned char>(month);
      d[2] = static_cast<unsigned char>(year & 0xFF);
      d[3] = static_cast<unsigned char>(year >> 8);
    }
    if (std::fwrite(entry, 1, kEntrySize, f) != kEntrySize) return 1;
  }
  for (long i = 0; i < tail; ++i)
    if (std::fputc(0xEE, f) == EOF) return 1;
  // Buffered bytes may be written out only at the close, so a failure there counts as a failed
  // write.
  return std::fclose(f) == 0 ? 0 : 1;
}

int Dates(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::perror(path);
    return 1;
  }
  unsigned char entry[kEntrySize];
  long i = 0;
  // A tail shorter than an entry ends the loop unlisted; one of 400 bytes or more is listed as if
  // it held dates.
  while (std::fread(entry, 1, kEntrySize, f) == kEntrySize) {
    std::printf("%4ld:", ++i);
    for (int off : kDates) {
      const unsigned char* d = entry + off;
      if (!d[0] && !d[1] && !d[2] && !d[3])
        std::printf("  %-10s", "--");
      else
        std::printf("  %02u.%02u.%04u", d[0], d[1], d[2] | (d[3] << 8));
    }
    std::printf("\n");
  }
  std::fclose(f);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 7 && std::strcmp(argv[1], "make") == 0)
    return Make(argv[2], std::atol(argv[3]), std::atoi(argv[4]),
                std::atoi(argv[5]), std::atoi(argv[6]),
                argc > 7 ? std::atol(argv[7]) : 0);
  if (argc == 3 && std::strcmp(argv[1], "dates") == 0) return Dates(argv[2]);
  std::fprintf(stderr,
               "usage: ledgerkit make FILE COUNT DAY MONTH YEAR [TAIL]\n"
               "       ledgerkit dates FILE\n");
  // Exit code 2 marks a wrong command line, 1 a file that could not be opened or written.
  return 2;
}

// The texts kprdaty and kprnapraw both print, as code page 852 bytes: the
// trouble table's words, the sums' labels, the option errors they share.
// The comment above each shows it in readable form.
#pragma once

// Dat do zmiany (*):                  
inline constexpr char kToChange[] = "Dat do zmiany (*):                  ";
// Błąd: 
inline constexpr char kErrPrefix[] = "B\x88\xA5" "d: ";
// nieznana opcja 
inline constexpr char kErrUnknownOption[] = "nieznana opcja ";
// za długi argument.
inline constexpr char kErrTooLong[] = "za d\x88" "ugi argument.";
// nie można otworzyć pliku 
inline constexpr char kErrOpen[] = "nie mo\xBE" "na otworzy\x86" " pliku ";
// błąd odczytu pliku 
inline constexpr char kErrRead[] = "b\x88\xA5" "d odczytu pliku ";
// błąd zamknięcia pliku 
inline constexpr char kErrClose[] = "b\x88\xA5" "d zamkni\xA9" "cia pliku ";
// : 
inline constexpr char kErrColon[] = ": ";
// nie ma takiego pliku.
inline constexpr char kErrNotFound[] = "nie ma takiego pliku.";
// nie ma takiego katalogu.
inline constexpr char kErrPathNotFound[] = "nie ma takiego katalogu.";
// to katalog, a nie plik.
inline constexpr char kErrDirectory[] = "to katalog, a nie plik.";
// brak dostępu albo to nie jest zwykły plik.
inline constexpr char kErrAccess[] = "brak dost\xA9" "pu albo to nie jest zwyk\x88" "y plik.";
// plik jest zablokowany przez inny program (I/O error 32).
inline constexpr char kErrLocked[] = "plik jest zablokowany przez inny program (I/O error 32).";
// brak miejsca na dysku.
inline constexpr char kErrDiskFull[] = "brak miejsca na dysku.";
// system plików tylko do odczytu.
inline constexpr char kErrReadOnly[] = "system plik\xA2w tylko do odczytu.";
// błąd systemu nr 
inline constexpr char kErrSystem[] = "b\x88\xA5" "d systemu nr ";
// plik skrócił się w trakcie czytania.
inline constexpr char kErrShrunk[] = "plik skr\xA2" "ci\x88" " si\xA9" " w trakcie czytania.";
// plik ma więcej pozycji, niż PERSTAM potrafi policzyć.
inline constexpr char kErrTooBig[] = "plik ma wi\xA9" "cej pozycji, ni\xBE" " PERSTAM potrafi policzy\x86" ".";
// .
inline constexpr char kDot[] = ".";
// Dni, których miesiąc nie ma (!):    
inline constexpr char kImpossible[] = "Dni, kt\xA2rych miesi\xA5" "c nie ma (!):    ";
//   w tym błędnych już przed zmianą:  
inline constexpr char kImpossibleNow[] = "  w tym b\x88\xA9" "dnych ju\xBE przed zmian\xA5:  ";
// Uwaga: daty oznaczone ! będą miały dzień, którego nie ma w miesiącu.
inline constexpr char kImpossibleNote1[] = "Uwaga: daty oznaczone ! b\xA9" "d\xA5 mia\x88y dzie\xE4, kt\xA2rego nie ma w miesi\xA5" "cu.";
// Po PERSTAM popraw te pozycje w programie KPR.
inline constexpr char kImpossibleNote2[] = "Po PERSTAM popraw te pozycje w programie KPR.";
// Plików:                             
inline constexpr char kFiles[] = "Plik\xA2w:                             ";
// Błędów:                             
inline constexpr char kErrors[] = "B\x88\xA9" "d\xA2w:                             ";
// nie można odczytać katalogu 
inline constexpr char kErrList[] = "nie mo\xBEna odczyta\x86 katalogu ";
// brak dostępu.
inline constexpr char kErrDirAccess[] = "brak dost\xA9pu.";
// za długa ścieżka.
inline constexpr char kErrPathTooLong[] = "za d\x88uga \x98" "cie\xBEka.";
// Uwaga: daty oznaczone ! mają dzień, którego nie ma w miesiącu.
inline constexpr char kImpossibleNowNote1[] = "Uwaga: daty oznaczone ! maj\xA5 dzie\xE4, kt\xA2rego nie ma w miesi\xA5" "cu.";
// Popraw te pozycje w programie KPR.
inline constexpr char kImpossibleNowNote2[] = "Popraw te pozycje w programie KPR.";
//   --exclude=WZORZEC - pomija katalogi i pliki o nazwie pasującej
inline constexpr char kHelpExclude[] = "  --exclude=WZORZEC - pomija katalogi i pliki o nazwie pasuj\xA5" "cej";
// The example of a pattern in the form the user's shell hands over whole:
// cmd keeps quotes and hands them on, a POSIX shell takes them away and
// would otherwise expand the star.
#ifdef _WIN32
//            do wzorca (np. --exclude=kopia*); można podać wiele razy
inline constexpr char kHelpExclude2[] = "           do wzorca (np. --exclude=kopia*); mo\xBEna poda\x86 wiele razy";
#else
//            do wzorca (np. --exclude='kopia*'); można podać wiele razy
inline constexpr char kHelpExclude2[] = "           do wzorca (np. --exclude='kopia*'); mo\xBEna poda\x86 wiele razy";
#endif
//   --version - nazwa programu i wersja pakietu
inline constexpr char kHelpVersion[] = "  --version - nazwa programu i wersja pakietu";
// po --exclude brak wzorca.
inline constexpr char kErrNoPattern[] = "po --exclude brak wzorca.";
// nazwa nie ma postaci rrrrK880.mm.
inline constexpr char kErrNotLedgerName[] = "nazwa nie ma postaci rrrrK880.mm.";
// A noun's three forms after a count in Polish: after 1; after a count
// ending in 2, 3 or 4 but not in 12, 13 or 14; after any other.
struct NounForms {
  const char* one;   // 1 plik
  const char* few;   // 2 pliki, 24 pliki, 102 pliki
  const char* many;  // 0, 5, 12, 21, 112 plików
};
// plik, pliki, plików: the file noun after a count.
inline constexpr NounForms kFileNoun = {"plik", "pliki", "plik\xA2w"};
//   ^ kopia pliku z katalogu wyżej?
inline constexpr char kCopyAboveMark[] = "  ^ kopia pliku z katalogu wy\xBE" "ej?";
// Kopii pliku z katalogu wyżej (^):   
inline constexpr char kFilesCopyAbove[] = "Kopii pliku z katalogu wy\xBE" "ej (^):   ";
// Uwaga: pliki oznaczone ^ mają tę samą nazwę, co plik w katalogu wyżej:
inline constexpr char kCopyAboveNote1[] = "Uwaga: pliki oznaczone ^ maj\xA5 t\xA9 sam\xA5 nazw\xA9, co plik w katalogu wy\xBE" "ej:";
// to zwykle ręczne kopie. Taki katalog pomija opcja --exclude=NAZWA
inline constexpr char kCopyAboveNote2[] = "to zwykle r\xA9" "czne kopie. Taki katalog pomija opcja --exclude=NAZWA";
#ifdef _WIN32
// (np. --exclude=kopia*).
inline constexpr char kCopyAboveNote3[] = "(np. --exclude=kopia*).";
#else
// (np. --exclude='kopia*').
inline constexpr char kCopyAboveNote3[] = "(np. --exclude='kopia*').";
#endif
// Uwaga: wzorzec 
inline constexpr char kQuotedPattern1[] = "Uwaga: wzorzec ";
//  zaczyna się i kończy cudzysłowem, więc pomija
inline constexpr char kQuotedPattern2[] = " zaczyna si\xA9 i ko\xE4" "czy cudzys\x88owem, wi\xA9" "c pomija";
#ifdef _WIN32
// tylko nazwy ujęte w cudzysłów (cmd go nie usuwa). Podaj np. --exclude=kopia*.
inline constexpr char kQuotedPattern3[] = "tylko nazwy uj\xA9te w cudzys\x88\xA2w (cmd go nie usuwa). Podaj np. --exclude=kopia*.";
#else
// tylko nazwy ujęte w cudzysłów. Podaj np. --exclude='kopia*'.
inline constexpr char kQuotedPattern3[] = "tylko nazwy uj\xA9te w cudzys\x88\xA2w. Podaj np. --exclude='kopia*'.";
#endif

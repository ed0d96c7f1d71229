// The preview's own texts, as code page 852 bytes. The comment above each
// shows it in readable form.
#pragma once

// kprdaty - podgląd dat w pliku zapisów księgi kpr wersji 880 (2008..)
inline constexpr char kHelp1[] = "kprdaty - podgl\xA5" "d dat w pliku zapis\xA2" "w ksi\xA9" "gi kpr wersji 880 (2008..)";
// Pokazuje daty każdej pozycji i te, które zmieniłby PERSTAM.
inline constexpr char kHelp2[] = "Pokazuje daty ka\xBE" "dej pozycji i te, kt\xA2" "re zmieni\x88" "by PERSTAM.";
// Plik tylko czyta, nigdy go nie zmienia.
inline constexpr char kHelp3[] = "Plik tylko czyta, nigdy go nie zmienia.";
// Wywołanie programu :
inline constexpr char kHelp4[] = "Wywo\x88" "anie programu :";
// kprdaty rrrrK880.mm
inline constexpr char kHelp5[] = "kprdaty rrrrK880.mm";
// kprdaty --period=rrrr.mm PLIK
inline constexpr char kHelp6[] = "kprdaty --period=rrrr.mm PLIK";
//   rrrrK880.mm - plik z zapisami miesięcznymi, np. 2008K880.6;
inline constexpr char kHelp7[] = "  rrrrK880.mm - plik z zapisami miesi\xA9" "cznymi, np. 2008K880.6;";
//                 okres (miesiąc i rok) wg nazwy pliku, jak w PERSTAM
inline constexpr char kHelp8[] = "                okres (miesi\xA5" "c i rok) wg nazwy pliku, jak w PERSTAM";
//   --period=rrrr.mm - okres podany wprost, np. --period=2008.6;
inline constexpr char kHelp9[] = "  --period=rrrr.mm - okres podany wprost, np. --period=2008.6;";
//                 nazwa pliku może być wtedy dowolna
inline constexpr char kHelp10[] = "                nazwa pliku mo\xBE" "e by\x86" " wtedy dowolna";
//   * przy dacie - PERSTAM zmieni tę datę
inline constexpr char kHelp11[] = "  * przy dacie - PERSTAM zmieni t\xA9" " dat\xA9";
// Kod wyjścia: 0 - nic do zmiany, 1 - są daty do zmiany, 2 - błąd.
inline constexpr char kHelp12[] = "Kod wyj\x98" "cia: 0 - nic do zmiany, 1 - s\xA5" " daty do zmiany, 2 - b\x88\xA5" "d.";
// Plik: 
inline constexpr char kFile[] = "Plik: ";
// Okres wg nazwy pliku: 
inline constexpr char kPeriodFromName[] = "Okres wg nazwy pliku: ";
// Okres wg opcji --period: 
inline constexpr char kPeriodFromOption[] = "Okres wg opcji --period: ";
// Pozycja  Data 1       Data 2       Data 3       Data 4       Data 5
inline constexpr char kColumns[] = "Pozycja  Data 1       Data 2       Data 3       Data 4       Data 5";
// Pozycji:                            
inline constexpr char kEntries[] = "Pozycji:                            ";
// Dat do zmiany (*):                  
inline constexpr char kToChange[] = "Dat do zmiany (*):                  ";
// Pozycji już zgodnych z okresem:     
inline constexpr char kAlreadyRight[] = "Pozycji ju\xBE" " zgodnych z okresem:     ";
// Bajtów za ostatnią pełną pozycją:   
inline constexpr char kTail[] = "Bajt\xA2" "w za ostatni\xA5" " pe\x88" "n\xA5" " pozycj\xA5" ":   ";
//   (tych bajtów PERSTAM nie czyta i nie zmienia)
inline constexpr char kTailNote[] = "  (tych bajt\xA2" "w PERSTAM nie czyta i nie zmienia)";
// Wynik: PERSTAM zmieni daty oznaczone *.
inline constexpr char kVerdictChange[] = "Wynik: PERSTAM zmieni daty oznaczone *.";
// Wynik: nic do zmiany.
inline constexpr char kVerdictNone[] = "Wynik: nic do zmiany.";
// Uwaga: PERSTAM bierze tylko 12 pierwszych znaków nazwy: 
inline constexpr char kNoteCut[] = "Uwaga: PERSTAM bierze tylko 12 pierwszych znak\xA2" "w nazwy: ";
// Błąd: 
inline constexpr char kErrPrefix[] = "B\x88\xA5" "d: ";
// nie podano nazwy pliku.
inline constexpr char kErrNoName[] = "nie podano nazwy pliku.";
// za dużo argumentów.
inline constexpr char kErrTooMany[] = "za du\xBE" "o argument\xA2" "w.";
// nieznana opcja 
inline constexpr char kErrUnknownOption[] = "nieznana opcja ";
// po --period brak okresu.
inline constexpr char kErrNoPeriod[] = "po --period brak okresu.";
// niepoprawny okres 
inline constexpr char kErrBadPeriod[] = "niepoprawny okres ";
//  (ma być rrrr.mm, miesiąc od 1 do 12).
inline constexpr char kErrBadPeriodRule[] = " (ma by\x86" " rrrr.mm, miesi\xA5" "c od 1 do 12).";
// za długi argument.
inline constexpr char kErrTooLong[] = "za d\x88" "ugi argument.";
// Pomoc: kprdaty --help
inline constexpr char kErrSeeHelp[] = "Pomoc: kprdaty --help";
// nazwa 
inline constexpr char kErrName[] = "nazwa ";
//  nie ma postaci rrrrK880.mm,
inline constexpr char kErrShape[] = " nie ma postaci rrrrK880.mm,";
// PERSTAM pokazałby tylko pomoc. Okres można podać opcją --period=rrrr.mm.
inline constexpr char kErrShape2[] = "PERSTAM pokaza\x88" "by tylko pomoc. Okres mo\xBE" "na poda\x86" " opcj\xA5" " --period=rrrr.mm.";
//  ma rok albo miesiąc poza zakresem,
inline constexpr char kErrRange[] = " ma rok albo miesi\xA5" "c poza zakresem,";
// PERSTAM zakończyłby się błędem "Range check error".
inline constexpr char kErrRange2[] = "PERSTAM zako\xE4" "czy\x88" "by si\xA9" " b\x88\xA9" "dem \"Range check error\".";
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
// błąd systemu nr 
inline constexpr char kErrSystem[] = "b\x88\xA5" "d systemu nr ";
// plik skrócił się w trakcie czytania.
inline constexpr char kErrShrunk[] = "plik skr\xA2" "ci\x88" " si\xA9" " w trakcie czytania.";
// plik ma więcej pozycji, niż PERSTAM potrafi policzyć.
inline constexpr char kErrTooBig[] = "plik ma wi\xA9" "cej pozycji, ni\xBE" " PERSTAM potrafi policzy\x86" ".";
// .
inline constexpr char kDot[] = ".";

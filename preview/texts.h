// kprdaty's own texts, the one-file view's and the scan's, as code page 852
// bytes. The comment above each shows it in readable form.
#pragma once

// kprdaty (perstam) 1.0.0   (--version: the name, then the package's version)
inline constexpr char kVersionName[] = "kprdaty (perstam) ";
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
// The listing's column heads: Pozycja, then Data 1 to Data 5.
inline constexpr char kColumnEntry[] = "Pozycja";
inline constexpr char kColumnDate[] = "Data ";
// Pozycji:                            
inline constexpr char kEntries[] = "Pozycji:                            ";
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
// nie podano nazwy pliku.
inline constexpr char kErrNoName[] = "nie podano nazwy pliku.";
// za dużo argumentów.
inline constexpr char kErrTooMany[] = "za du\xBE" "o argument\xA2" "w.";
// po --period brak okresu.
inline constexpr char kErrNoPeriod[] = "po --period brak okresu.";
// niepoprawny okres 
inline constexpr char kErrBadPeriod[] = "niepoprawny okres ";
//  (ma być rrrr.mm, miesiąc od 1 do 12).
inline constexpr char kErrBadPeriodRule[] = " (ma by\x86" " rrrr.mm, miesi\xA5" "c od 1 do 12).";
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
// The office view: days a month does not have, the scan of a tree, JSON.

//   ! przy dacie - PERSTAM da dzień, którego nie ma w miesiącu (np. 31.06)
inline constexpr char kImpossibleMark[] = "  ! przy dacie - PERSTAM da dzie\xE4, kt\xA2rego nie ma w miesi\xA5" "cu (np. 31.06)";
// kprdaty --scan [--changes-only|--to-change] [--exclude=WZORZEC]... KATALOG|PLIK...
inline constexpr char kHelpScan1[] = "kprdaty --scan [--changes-only|--to-change] [--exclude=WZORZEC]... KATALOG|PLIK...";
//   --scan - przegląda katalogi z podkatalogami, wiersz na każdy plik
inline constexpr char kHelpScan2[] = "  --scan - przegl\xA5" "da katalogi z podkatalogami, wiersz na ka\xBE" "dy plik";
//            rrrrK880.mm (okres wg nazwy), na końcu sumy
inline constexpr char kHelpScan3[] = "           rrrrK880.mm (okres wg nazwy), na ko\xE4" "cu sumy";
//   --json - wynik jako dokument JSON (UTF-8) dla skryptów
inline constexpr char kHelpJson[] = "  --json - wynik jako dokument JSON (UTF-8) dla skrypt\xA2w";
// Plików do zmiany:                   
inline constexpr char kFilesToChange[] = "Plik\xA2w do zmiany:                   ";
// Wynik: PERSTAM zmieni daty w plikach z liczbą w kolumnie "Do zmiany".
inline constexpr char kScanVerdictChange[] = "Wynik: PERSTAM zmieni daty w plikach z liczb\xA5 w kolumnie \"Do zmiany\".";
// Nie wszystko udało się sprawdzić: błędy opisano wyżej.
inline constexpr char kScanVerdictErrors[] = "Nie wszystko uda\x88o si\xA9 sprawdzi\x86: b\x88\xA9" "dy opisano wy\xBE" "ej.";
// po --scan nie podano katalogu.
inline constexpr char kErrNoDirectory[] = "po --scan nie podano katalogu.";
// --period nie łączy się z --scan (okres każdego pliku jest w jego nazwie).
inline constexpr char kErrScanPeriod[] = "--period nie \x88\xA5" "czy si\xA9 z --scan (okres ka\xBE" "dego pliku jest w jego nazwie).";
// kprdaty: plików 
inline constexpr char kProgress[] = "kprdaty: plik\xA2w ";
// , pozycji 
inline constexpr char kProgressEntries[] = ", pozycji ";
// The scan's options, the months that are none, the notes after PERSTAM.
// Plików z miesiącem spoza 1-12 (#):  
inline constexpr char kFilesNotAMonth[] = "Plik\xA2w z miesi\xA5" "cem spoza 1-12 (#):  ";
// Uwaga: w nazwach plików oznaczonych # miesiąc jest spoza 1-12,
inline constexpr char kNotAMonthNote1[] = "Uwaga: w nazwach plik\xA2w oznaczonych # miesi\xA5" "c jest spoza 1-12,";
// a PERSTAM wpisałby go do każdej daty pliku. Sprawdź te pliki.
inline constexpr char kNotAMonthNote2[] = "a PERSTAM wpisa\x88" "by go do ka\xBE" "dej daty pliku. Sprawd\xAB te pliki.";
//   --changes-only - tylko wiersze plików z datami do zmiany, dniami (!)
inline constexpr char kHelpChangesOnly[] = "  --changes-only - tylko wiersze plik\xA2w z datami do zmiany, dniami (!)";
//            albo błędem; sumy liczą wszystkie pliki
inline constexpr char kHelpChangesOnly2[] = "           albo b\x88\xA9" "dem; sumy licz\xA5 wszystkie pliki";
//   # przy okresie - miesiąc w nazwie pliku jest spoza 1-12
inline constexpr char kHelpNotAMonth[] = "  # przy okresie - miesi\xA5" "c w nazwie pliku jest spoza 1-12";
//   --to-change - tylko wiersze plików z datami do zmiany albo błędem:
inline constexpr char kHelpToChange[] = "  --to-change - tylko wiersze plik\xA2w z datami do zmiany albo b\x88\xA9" "dem:";
//            to, co PERSTAM ma jeszcze do zrobienia; sumy liczą wszystkie pliki
inline constexpr char kHelpToChange2[] = "           to, co PERSTAM ma jeszcze do zrobienia; sumy licz\xA5 wszystkie pliki";
// --changes-only, --to-change i --exclude działają tylko z --scan.
inline constexpr char kErrScanOnly[] = "--changes-only, --to-change i --exclude dzia\x88" "aj\xA5 tylko z --scan.";
// Which of perstam's name tests a name failed.
// przed pierwszą kropką musi stać dokładnie 8 znaków.
inline constexpr char kErrFaultDot[] = "przed pierwsz\xA5 kropk\xA5 musi sta\x86 dok\x88" "adnie 8 znak\xA2w.";
// Katalog przed nazwą liczy się do tych znaków: uruchom program w katalogu pliku.
inline constexpr char kErrFaultDirectory[] = "Katalog przed nazw\xA5 liczy si\xA9 do tych znak\xA2w: uruchom program w katalogu pliku.";
// nazwa nie może zawierać znaku ?.
inline constexpr char kErrFaultQuestion[] = "nazwa nie mo\xBE" "e zawiera\x86 znaku ?.";
// nazwa ma znak, którego nie ma w stronie kodowej systemu: PERSTAM jej nie przyjmie.
inline constexpr char kErrFaultLetter[] = "nazwa ma znak, kt\xA2rego nie ma w stronie kodowej systemu: PERSTAM jej nie przyjmie.";
// znaki 1-4 (rok) nie są liczbą.
inline constexpr char kErrFaultYear[] = "znaki 1-4 (rok) nie s\xA5 liczb\xA5.";
// znaki 10-11 (miesiąc) nie są liczbą.
inline constexpr char kErrFaultMonth[] = "znaki 10-11 (miesi\xA5" "c) nie s\xA5 liczb\xA5.";

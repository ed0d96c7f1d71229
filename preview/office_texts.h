// The texts of the office view: days a month does not have, the scan of a
// tree, JSON. Code page 852 bytes; the comment above each shows it in
// readable form.
#pragma once

//   ! przy dacie - PERSTAM da dzień, którego nie ma w miesiącu (np. 31.06)
inline constexpr char kImpossibleMark[] = "  ! przy dacie - PERSTAM da dzie\xE4, kt\xA2rego nie ma w miesi\xA5" "cu (np. 31.06)";
// kprdaty --scan KATALOG...
inline constexpr char kHelpScan1[] = "kprdaty --scan KATALOG...";
//   --scan - przegląda katalogi z podkatalogami, wiersz na każdy plik
inline constexpr char kHelpScan2[] = "  --scan - przegl\xA5" "da katalogi z podkatalogami, wiersz na ka\xBE" "dy plik";
//            rrrrK880.mm (okres wg nazwy), na końcu sumy
inline constexpr char kHelpScan3[] = "           rrrrK880.mm (okres wg nazwy), na ko\xE4" "cu sumy";
//   --json - wynik jako dokument JSON (UTF-8) dla skryptów
inline constexpr char kHelpJson[] = "  --json - wynik jako dokument JSON (UTF-8) dla skrypt\xA2w";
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
// Plików do zmiany:                   
inline constexpr char kFilesToChange[] = "Plik\xA2w do zmiany:                   ";
// Błędów:                             
inline constexpr char kErrors[] = "B\x88\xA9" "d\xA2w:                             ";
// Wynik: PERSTAM zmieni daty w plikach z liczbą w kolumnie "Do zmiany".
inline constexpr char kScanVerdictChange[] = "Wynik: PERSTAM zmieni daty w plikach z liczb\xA5 w kolumnie \"Do zmiany\".";
// Nie wszystko udało się sprawdzić: błędy opisano wyżej.
inline constexpr char kScanVerdictErrors[] = "Nie wszystko uda\x88o si\xA9 sprawdzi\x86: b\x88\xA9" "dy opisano wy\xBE" "ej.";
// nie można odczytać katalogu 
inline constexpr char kErrList[] = "nie mo\xBEna odczyta\x86 katalogu ";
// brak dostępu.
inline constexpr char kErrDirAccess[] = "brak dost\xA9pu.";
// po --scan nie podano katalogu.
inline constexpr char kErrNoDirectory[] = "po --scan nie podano katalogu.";
// --period nie łączy się z --scan (okres każdego pliku jest w jego nazwie).
inline constexpr char kErrScanPeriod[] = "--period nie \x88\xA5" "czy si\xA9 z --scan (okres ka\xBE" "dego pliku jest w jego nazwie).";
// za długa ścieżka.
inline constexpr char kErrPathTooLong[] = "za d\x88uga \x98" "cie\xBEka.";
// kprdaty: plików 
inline constexpr char kProgress[] = "kprdaty: plik\xA2w ";
// , pozycji 
inline constexpr char kProgressEntries[] = ", pozycji ";

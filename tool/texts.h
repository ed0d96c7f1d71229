// The tool's own texts, as code page 852 bytes. The comment above each
// shows it in readable form.
#pragma once

// Program do przestawiania poprawnego okresu w wszystkich zapisach
inline constexpr char kUsage1[] = "Program do przestawiania poprawnego okresu w wszystkich zapisach";
// z rekordów księgi kpr wersji 880 (2008..)
inline constexpr char kUsage2[] = "z rekord\xA2" "w ksi\xA9" "gi kpr wersji 880 (2008..)";
// Czemu ? - jeżeli zaksięgowano np. czerwiec w lipcu
inline constexpr char kUsage3[] = "Czemu ? - je\xBE" "eli zaksi\xA9" "gowano np. czerwiec w lipcu";
//           i skopiował dane z lipca do czerwca poleceniem COPY
inline constexpr char kUsage4[] = "          i skopiowa\x88" " dane z lipca do czerwca poleceniem COPY";
// Wywołanie programu :
inline constexpr char kUsage5[] = "Wywo\x88" "anie programu :";
// PERSTAM.EXE rrrrK880.mm
inline constexpr char kUsage6[] = "PERSTAM.EXE rrrrK880.mm";
// Gdzie rrrrK880.mm to nazwa pliku z danymi zapisów miesięcznych
inline constexpr char kUsage7[] = "Gdzie rrrrK880.mm to nazwa pliku z danymi zapis\xA2" "w miesi\xA9" "cznych";
//   np. 2008K880.6 - dla dokumentów z czerwca 2008 roku.
inline constexpr char kUsage8[] = "  np. 2008K880.6 - dla dokument\xA2" "w z czerwca 2008 roku.";
//   a program ustawi miesiąc na 6 a rok na 2008 wg nazwy pliku
inline constexpr char kUsage9[] = "  a program ustawi miesi\xA5" "c na 6 a rok na 2008 wg nazwy pliku";
// Konwertuję dane z 
inline constexpr char kConverting[] = "Konwertuj\xA9" " dane z ";
// . Ilość pozycji 
inline constexpr char kEntryCount[] = ". Ilo\x98" "\x86" " pozycji ";
// Koniec.
inline constexpr char kDone[] = "Koniec.";

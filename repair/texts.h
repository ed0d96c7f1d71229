// kprnapraw's own texts, as code page 852 bytes. The comment above each
// shows it in readable form. The scan's columns, figures and error words are
// the office's words, shared with kprdaty (words/texts.h), so that both
// programs say the same thing the same way.
#pragma once

// kprnapraw (perstam) 1.0.0   (--version: the name, then the package's version)
inline constexpr char kRepairVersionName[] = "kprnapraw (perstam) ";
// kprnapraw - naprawa okresu w plikach zapisów księgi kpr całego biura
inline constexpr char kRepairHelp1[] = "kprnapraw - naprawa okresu w plikach zapis\xA2w ksi\xA9gi kpr ca\x88" "ego biura";
// Każdy plik rrrrK880.mm, w którym PERSTAM zmieniłby daty, kopiuje,
inline constexpr char kRepairHelp2[] = "Ka\xBE" "dy plik rrrrK880.mm, w kt\xA2rym PERSTAM zmieni\x88" "by daty, kopiuje,";
// przestawia programem PERSTAM (tym obok kprnapraw) i sprawdza.
inline constexpr char kRepairHelp3[] = "przestawia programem PERSTAM (tym obok kprnapraw) i sprawdza.";
// Wywołanie programu :
inline constexpr char kRepairHelp4[] = "Wywo\x88" "anie programu :";
// kprnapraw --backup=KATALOG [--exclude=WZORZEC]... [--dry-run] [--yes] [--json] KATALOG|PLIK...
inline constexpr char kRepairHelp5[] = "kprnapraw --backup=KATALOG [--exclude=WZORZEC]... [--dry-run] [--yes] [--json] KATALOG|PLIK...";
// kprnapraw --undo=DZIENNIK [--dry-run] [--json] [ŚCIEŻKA...]
inline constexpr char kRepairHelp6[] = "kprnapraw --undo=DZIENNIK [--dry-run] [--json] [\x97" "CIE\xBDKA...]";
//   --backup=KATALOG - tu, w nowym podkatalogu, trafiają kopie plików
inline constexpr char kRepairHelp7[] = "  --backup=KATALOG - tu, w nowym podkatalogu, trafiaj\xA5 kopie plik\xA2w";
//            i dziennik journal.jsonl; nie może leżeć w naprawianym katalogu
inline constexpr char kRepairHelp8[] = "           i dziennik journal.jsonl; nie mo\xBE" "e le\xBE" "e\x86 w naprawianym katalogu";
//   --dry-run - pokazuje plan i nic nie zmienia
inline constexpr char kRepairHelp9[] = "  --dry-run - pokazuje plan i nic nie zmienia";
//   --yes - naprawia bez pytania (bez terminala nic bez niej nie zmienia)
inline constexpr char kRepairHelp10[] = "  --yes - naprawia bez pytania (bez terminala nic bez niej nie zmienia)";
//   --json - plan i wynik jako dokument JSON (UTF-8) dla skryptów
inline constexpr char kRepairHelp11[] = "  --json - plan i wynik jako dokument JSON (UTF-8) dla skrypt\xA2w";
//   --undo=DZIENNIK - przywraca z kopii pliki naprawione wg dziennika,
inline constexpr char kRepairHelp12[] = "  --undo=DZIENNIK - przywraca z kopii pliki naprawione wg dziennika,";
//            o ile od naprawy się nie zmieniły
inline constexpr char kRepairHelp13[] = "           o ile od naprawy si\xA9 nie zmieni\x88y";
// Kod wyjścia: 0 - naprawiono albo nic do zrobienia, 1 - coś pominięto
inline constexpr char kRepairHelp14[] = "Kod wyj\x98" "cia: 0 - naprawiono albo nic do zrobienia, 1 - co\x98 pomini\xA9to";
// (trzeba zajrzeć), 2 - błąd przerwał pracę.
inline constexpr char kRepairHelp15[] = "(trzeba zajrze\x86), 2 - b\x88\xA5" "d przerwa\x88 prac\xA9.";
// Pomoc: kprnapraw --help
inline constexpr char kRepairSeeHelp[] = "Pomoc: kprnapraw --help";
// brak opcji --backup=KATALOG (gdzie zrobić kopie).
inline constexpr char kErrNoBackup[] = "brak opcji --backup=KATALOG (gdzie zrobi\x86 kopie).";
// nie podano katalogu do naprawy.
inline constexpr char kErrNoTree[] = "nie podano katalogu do naprawy.";
// po --undo brak dziennika.
inline constexpr char kErrNoJournal[] = "po --undo brak dziennika.";
// --undo nie łączy się z naprawą (--backup, --exclude, --yes).
inline constexpr char kErrUndoAlone[] = "--undo nie \x88\xA5" "czy si\xA9 z napraw\xA5 (--backup, --exclude, --yes).";
// katalog kopii
inline constexpr char kErrBackupInTree[] = "katalog kopii ";
//  leży w naprawianym katalogu
inline constexpr char kErrBackupInTree2[] = " le\xBEy w naprawianym katalogu ";
// nie ma programu PERSTAM obok kprnapraw:
inline constexpr char kErrNoPerstam[] = "nie ma programu PERSTAM obok kprnapraw: ";
// nie można ustalić pełnej ścieżki
inline constexpr char kErrFullPath[] = "nie mo\xBEna ustali\x86 pe\x88nej \x98" "cie\xBEki ";
// nie można utworzyć katalogu
inline constexpr char kErrMakeDirectory[] = "nie mo\xBEna utworzy\x86 katalogu ";
// nie można skopiować pliku
inline constexpr char kErrCopyFrom[] = "nie mo\xBEna skopiowa\x86 pliku ";
//  do
inline constexpr char kErrCopyTo[] = " do ";
// kopia odczytana z dysku różni się od pliku.
inline constexpr char kErrBackupDiffers[] = "kopia odczytana z dysku r\xA2\xBEni si\xA9 od pliku.";
// nie można zapisać dziennika
inline constexpr char kErrJournal[] = "nie mo\xBEna zapisa\x86 dziennika ";
// nie można uruchomić PERSTAM dla pliku
inline constexpr char kErrRunPerstam[] = "nie mo\xBEna uruchomi\x86 PERSTAM dla pliku ";
// PERSTAM nie przestawił pliku
inline constexpr char kErrPerstamFailed[] = "PERSTAM nie przestawi\x88 pliku ";
// PERSTAM napisał:
inline constexpr char kErrPerstamSaid[] = "PERSTAM napisa\x88: ";
// po PERSTAM plik nie zgadza się z kopią:
inline constexpr char kErrCheck[] = "po PERSTAM plik nie zgadza si\xA9 z kopi\xA5: ";
// ma inny rozmiar.
inline constexpr char kErrCheckSize[] = "ma inny rozmiar.";
// różni się poza datami.
inline constexpr char kErrCheckOutside[] = "r\xA2\xBEni si\xA9 poza datami.";
// zostały daty do zmiany.
inline constexpr char kErrCheckDates[] = "zosta\x88y daty do zmiany.";
// różni się w datach nie tylko miesiącem i rokiem.
inline constexpr char kErrCheckOtherDates[] =
    "r\xA2\xBEni si\xA9 w datach nie tylko miesi\xA5" "cem i rokiem.";
// nie można odczytać pliku
inline constexpr char kErrReadFile[] = "nie mo\xBEna odczyta\x86 pliku ";
// nie można przywrócić pliku
inline constexpr char kErrRestore[] = "nie mo\xBEna przywr\xA2" "ci\x86 pliku ";
//  z kopii
inline constexpr char kErrRestoreFrom[] = " z kopii ";
// Przywrócono plik z kopii:
inline constexpr char kRestored[] = "Przywr\xA2" "cono plik z kopii: ";
// Plik jest taki, jak był:
inline constexpr char kAsItWas[] = "Plik jest taki, jak by\x88: ";
// Kopia jest cała, wskazuje ją dziennik:
inline constexpr char kBackupKept[] = "Kopia jest ca\x88" "a, wskazuje j\xA5 dziennik: ";
// Naprawę przerwano; pozostałych plików nie ruszano.
inline constexpr char kStopped[] = "Napraw\xA9 przerwano; pozosta\x88ych plik\xA2w nie ruszano.";
// Naprawę przerwano na żądanie (Ctrl+C); pozostałych plików nie ruszano.
inline constexpr char kInterrupted[] = "Napraw\xA9 przerwano na \xBE\xA5" "danie (Ctrl+C); pozosta\x88ych plik\xA2w nie ruszano.";
// Przerwano na żądanie (Ctrl+C). Nic nie zmieniono.
inline constexpr char kInterruptedBefore[] = "Przerwano na \xBE\xA5" "danie (Ctrl+C). Nic nie zmieniono.";
// Pomijam
inline constexpr char kRefused[] = "Pomijam ";
// miesiąc w nazwie jest spoza 1-12, PERSTAM wpisałby go do dat.
inline constexpr char kRefusedNotAMonth[] = "miesi\xA5" "c w nazwie jest spoza 1-12, PERSTAM wpisa\x88" "by go do dat.";
// plik leży w katalogu kopii.
inline constexpr char kRefusedInBackup[] = "plik le\xBEy w katalogu kopii.";
// plik jest zablokowany przez inny program (I/O error 32).
inline constexpr char kRefusedLocked[] = "plik jest zablokowany przez inny program (I/O error 32).";
// On Windows the commonest cause is the file's own attribute, which
// Explorer's Properties show by that name.
#ifdef _WIN32
// plik jest tylko do odczytu (atrybut Tylko do odczytu, prawa pliku albo system plików), PERSTAM go nie zapisze.
inline constexpr char kRefusedReadOnly[] = "plik jest tylko do odczytu (atrybut Tylko do odczytu, prawa pliku albo system plik\xA2w), PERSTAM go nie zapisze.";
#else
// plik jest tylko do odczytu (prawa pliku albo system plików), PERSTAM go nie zapisze.
inline constexpr char kRefusedReadOnly[] = "plik jest tylko do odczytu (prawa pliku albo system plik\xA2w), PERSTAM go nie zapisze.";
#endif
// PERSTAM nie przestawił pliku i zostawił go bez zmian (jego słowa są w dzienniku).
inline constexpr char kRefusedUntouched[] = "PERSTAM nie przestawi\x88 pliku i zostawi\x88 go bez zmian (jego s\x88owa s\xA5 w dzienniku).";
// pod tą nazwą jest teraz dowiązanie albo inny plik niż w planie.
inline constexpr char kRefusedChanged[] = "pod t\xA5 nazw\xA5 jest teraz dowi\xA5zanie albo inny plik ni\xBE w planie.";
// plik ma dziury: na dysku zajmuje dużo mniej, niż wynosi jego długość, a PERSTAM by je wypełnił.
inline constexpr char kRefusedHoles[] = "plik ma dziury: na dysku zajmuje du\xBEo mniej, ni\xBE wynosi jego d\x88ugo\x98\x86, a PERSTAM by je wype\x88ni\x88.";
// nie da się założyć obok pliku własnego katalogu PERSTAM; plik zostaje bez zmian.
inline constexpr char kRefusedNoOwnDirectory[] = "nie da si\xA9 za\x88o\xBEy\x86 obok pliku w\x88" "asnego katalogu PERSTAM; plik zostaje bez zmian.";
// w katalogu pliku nie można zakładać katalogów, a PERSTAM pracuje we własnym katalogu obok pliku; plik zostaje bez zmian.
inline constexpr char kRefusedFolderShut[] = "w katalogu pliku nie mo\xBEna zak\x88" "ada\x86 katalog\xA2w, a PERSTAM pracuje we w\x88" "asnym katalogu obok pliku; plik zostaje bez zmian.";
// ścieżka kopii w katalogu kopii byłaby za długa; plik zostaje bez zmian.
inline constexpr char kRefusedCopyTooLong[] = "\x98" "cie\xBEka kopii w katalogu kopii by\x88" "aby za d\x88uga; plik zostaje bez zmian.";
// ścieżka katalogu pliku jest za długa (ponad 258 znaków), by Windows uruchomił w nim PERSTAM; plik zostaje bez zmian.
inline constexpr char kRefusedFolderTooLong[] = "\x98" "cie\xBEka katalogu pliku jest za d\x88uga (ponad 258 znak\xA2w), by Windows uruchomi\x88 w nim PERSTAM; plik zostaje bez zmian.";
// Naprawiono
inline constexpr char kRepaired[] = "Naprawiono ";
// Naprawić
inline constexpr char kPrompt1[] = "Naprawi\x86 ";
// ? [t/N]  (after the count of files and their noun)
inline constexpr char kPrompt2[] = "? [t/N] ";
// Bez terminala naprawa rusza tylko z opcją --yes. Nic nie zmieniono.
inline constexpr char kNoTerminal[] = "Bez terminala naprawa rusza tylko z opcj\xA5 --yes. Nic nie zmieniono.";
// Nic nie zmieniono.
inline constexpr char kDeclined[] = "Nic nie zmieniono.";
// Próba (--dry-run): nic nie zmieniono.
inline constexpr char kDryRun[] = "Pr\xA2" "ba (--dry-run): nic nie zmieniono.";
// Wynik: nic do naprawy.
inline constexpr char kNothingToDo[] = "Wynik: nic do naprawy.";
// Wynik: nic nie naprawiono, każdy plik do naprawy pominięto.
inline constexpr char kAllPassedOver[] = "Wynik: nic nie naprawiono, ka\xBE" "dy plik do naprawy pomini\xA9to.";
// Plików do naprawy:
inline constexpr char kFilesToRepair[] = "Plik\xA2w do naprawy:                  ";
// Plików pominiętych:
inline constexpr char kFilesRefused[] = "Plik\xA2w pomini\xA9tych:                 ";
// Plików naprawionych:
inline constexpr char kFilesRepaired[] = "Plik\xA2w naprawionych:                ";
// Kopie i dziennik:
inline constexpr char kRunDirectory[] = "Kopie i dziennik: ";
// Cofnięcie naprawy: kprnapraw --undo=
inline constexpr char kUndoHint[] = "Cofni\xA9" "cie naprawy: kprnapraw --undo=";
// Pominięte pliki opisano wyżej: trzeba do nich zajrzeć.
inline constexpr char kVerdictRefused[] = "Pomini\xA9te pliki opisano wy\xBE" "ej: trzeba do nich zajrze\x86.";
// kprnapraw: plik
inline constexpr char kRepairProgress[] = "kprnapraw: plik ";
//  z
inline constexpr char kProgressOf[] = " z ";
// nie można odczytać dziennika
inline constexpr char kErrJournalRead[] = "nie mo\xBEna odczyta\x86 dziennika ";
// Przywrócono
inline constexpr char kUndone[] = "Przywr\xA2" "cono ";
// Bez zmian (taki jak przed naprawą):
inline constexpr char kUndoSame[] = "Bez zmian (taki jak przed napraw\xA5): ";
// plik zmienił się po naprawie.
inline constexpr char kUndoChanged[] = "plik zmieni\x88 si\xA9 po naprawie.";
// kopia nie zgadza się z dziennikiem.
inline constexpr char kUndoBadBackup[] = "kopia nie zgadza si\xA9 z dziennikiem.";
// pliku nie ma.
inline constexpr char kUndoMissing[] = "pliku nie ma.";
// Plików przywróconych:
inline constexpr char kFilesUndone[] = "Plik\xA2w przywr\xA2" "conych:               ";
// Wynik: nic do przywrócenia.
inline constexpr char kUndoNothing[] = "Wynik: nic do przywr\xA2" "cenia.";
// Wierszy dziennika uszkodzonych (pominięte):
inline constexpr char kDamagedLines[] = "Wierszy dziennika uszkodzonych (pomini\xA9te): ";
// nie można przywrócić pliku
inline constexpr char kErrUndo[] = "nie mo\xBEna przywr\xA2" "ci\x86 pliku ";
// kprnapraw: przejrzanych plików
inline constexpr char kPlanProgress[] = "kprnapraw: przejrzanych plik\xA2w ";

// kprnapraw --runs and --verify: the runs kept in a backup directory, and
// their copies read against the journal.
// kprnapraw --runs=KATALOG [--json]
inline constexpr char kRepairHelpRuns[] = "kprnapraw --runs=KATALOG [--json]";
// kprnapraw --verify=DZIENNIK [--json]
inline constexpr char kRepairHelpVerify[] = "kprnapraw --verify=DZIENNIK [--json]";
//   --runs=KATALOG - naprawy z tego katalogu kopii: początek, katalogi,
inline constexpr char kRepairHelpRuns1[] = "  --runs=KATALOG - naprawy z tego katalogu kopii: pocz\xA5tek, katalogi,";
//            pliki naprawione, pominięte, przywrócone, czy skończona
inline constexpr char kRepairHelpRuns2[] = "           pliki naprawione, pomini\xA9te, przywr\xA2" "cone, czy sko\xE4" "czona";
//   --verify=DZIENNIK - czyta kopie naprawy i porównuje z dziennikiem;
inline constexpr char kRepairHelpVerify1[] = "  --verify=DZIENNIK - czyta kopie naprawy i por\xA2wnuje z dziennikiem;";
//            plików biura nie dotyka
inline constexpr char kRepairHelpVerify2[] = "           plik\xA2w biura nie dotyka";
// po --runs brak katalogu kopii.
inline constexpr char kErrNoRuns[] = "po --runs brak katalogu kopii.";
// po --verify brak dziennika.
inline constexpr char kErrNoVerify[] = "po --verify brak dziennika.";
// --runs i --verify działają same (co najwyżej z --json).
inline constexpr char kErrRunsAlone[] = "--runs i --verify dzia\x88" "aj\xA5 same (co najwy\xBE" "ej z --json).";
// Naprawa
inline constexpr char kRunsRun[] = "Naprawa ";
// , początek
inline constexpr char kRunsStart[] = ", pocz\xA5tek ";
// zakończona
inline constexpr char kRunsFinished[] = "zako\xE4" "czona";
// przerwana błędem
inline constexpr char kRunsStopped[] = "przerwana b\x88\xA9" "dem";
// niedokończona (przerwana)
inline constexpr char kRunsInterrupted[] = "niedoko\xE4" "czona (przerwana)";
// to nie jest dziennik naprawy
inline constexpr char kRunsNotARun[] = "to nie jest dziennik naprawy";
// , cofnięta
inline constexpr char kRunsUndone[] = ", cofni\xA9ta";
// , cofnięta w części
inline constexpr char kRunsPartlyUndone[] = ", cofni\xA9ta w cz\xA9\x98" "ci";
//   Katalog:
inline constexpr char kRunsTree[] = "  Katalog: ";
//   Plików w planie:
inline constexpr char kRunsFiles[] = "  Plik\xA2w w planie: ";
// , naprawionych:
inline constexpr char kRunsRepaired[] = ", naprawionych: ";
// , pominiętych:
inline constexpr char kRunsRefused[] = ", pomini\xA9tych: ";
// , z błędem:
inline constexpr char kRunsFailed[] = ", z b\x88\xA9" "dem: ";
// , przywróconych:
inline constexpr char kRunsRestored[] = ", przywr\xA2" "conych: ";
//   Dziennik:
inline constexpr char kRunsJournal[] = "  Dziennik: ";
//   Wierszy dziennika uszkodzonych (pominięte):
inline constexpr char kRunsDamaged[] = "  Wierszy dziennika uszkodzonych (pomini\xA9te): ";
// Napraw w katalogu kopii:
inline constexpr char kRunsCount[] = "Napraw w katalogu kopii: ";
// Wynik: w katalogu kopii nie ma żadnej naprawy.
inline constexpr char kRunsNone[] = "Wynik: w katalogu kopii nie ma \xBE" "adnej naprawy.";
// nie można odczytać katalogu kopii
inline constexpr char kErrListBackup[] = "nie mo\xBEna odczyta\x86 katalogu kopii ";
// nie można otworzyć katalogu naprawy
inline constexpr char kErrRunDirectory[] = "nie mo\xBEna otworzy\x86 katalogu naprawy ";
// w miejscu kopii jest dowiązanie.
inline constexpr char kVerifyLink[] = "w miejscu kopii jest dowi\xA5zanie.";
// Cała kopia pliku
inline constexpr char kVerifyWhole[] = "Ca\x88" "a kopia pliku ";
// Uszkodzona kopia pliku
inline constexpr char kVerifyDamaged[] = "Uszkodzona kopia pliku ";
// różni się od zapisanej w dzienniku.
inline constexpr char kVerifyDiffers[] = "r\xA2\xBEni si\xA9 od zapisanej w dzienniku.";
// kopii nie ma.
inline constexpr char kVerifyMissing[] = "kopii nie ma.";
// nazwa kopii wychodzi poza katalog naprawy.
inline constexpr char kVerifyBadName[] = "nazwa kopii wychodzi poza katalog naprawy.";
//  (kopia
inline constexpr char kVerifyCopyOpen[] = " (kopia ";
// )
inline constexpr char kVerifyCopyClose[] = ")";
// Kopii całych:
inline constexpr char kCopiesWhole[] = "Kopii ca\x88ych:                       ";
// Kopii uszkodzonych:
inline constexpr char kCopiesDamaged[] = "Kopii uszkodzonych:                 ";
// Wynik: dziennik nie wskazuje żadnej kopii.
inline constexpr char kVerifyNothing[] = "Wynik: dziennik nie wskazuje \xBE" "adnej kopii.";
// The backup directory, refused: "Błąd: katalog kopii PATH" and one of
// these.
// (katalog kopii PATH) jest dowiązaniem: kopie trafiłyby tam, dokąd ono prowadzi; trzeba podać sam katalog.
inline constexpr char kErrBackupLink[] = " jest dowi\xA5zaniem: kopie trafi\x88yby tam, dok\xA5" "d ono prowadzi; trzeba poda\x86 sam katalog.";
// (katalog kopii PATH) nie jest katalogiem.
inline constexpr char kErrBackupNotDirectory[] = " nie jest katalogiem.";
// (katalog kopii PATH) nie należy do administratora (root) ani do użytkownika, który uruchomił program: ...
inline constexpr char kErrBackupOwner[] = " nie nale\xBEy do administratora (root) ani do u\xBEytkownika, kt\xA2ry uruchomi\x88 program: jego w\x88" "a\x98" "ciciel m\xA2g\x88" "by podmieni\x86 kopie i dziennik.";
// (katalog kopii PATH) mogą zapisywać inni (grupa albo wszyscy, bez bitu sticky): ...
inline constexpr char kErrBackupOpen[] = " mog\xA5 zapisywa\x86 inni (grupa albo wszyscy, bez bitu sticky): ka\xBE" "dy z nich m\xA2g\x88" "by podmieni\x86 kopie i dziennik.";
// A directory above the backup directory, refused: "Błąd: katalog kopii
// PATH", one of these two, the directory above, "," and the words for
// what is wrong with it (kErrBackupOwner, kErrBackupOpen) or this.
// : katalog nad nim, 
inline constexpr char kErrBackupAboveIs[] = ": katalog nad nim, ";
// : w katalogu nad nim, 
inline constexpr char kErrBackupAboveIn[] = ": w katalogu nad nim, ";
// (…, UP,) jest dowiązaniem: kopie trafiłyby tam, dokąd ono prowadzi.
inline constexpr char kErrBackupAboveLink[] = " jest dowi\xA5zaniem: kopie trafi\x88yby tam, dok\xA5" "d ono prowadzi.";
// (katalog kopii PATH) nie ma gdzie utworzyć: brak katalogu nad nim (literówka? niepodłączony dysk?). Nic nie utworzono.
inline constexpr char kErrBackupNoParent[] = " nie ma gdzie utworzy\x86: brak katalogu nad nim (liter\xA2wka? niepod\x88\xA5" "czony dysk?). Nic nie utworzono.";
// (katalog kopii PATH) jest zajęty przez inne uruchomienie kprnapraw (proces 
inline constexpr char kErrBackupBusy[] = " jest zaj\xA9ty przez inne uruchomienie kprnapraw (proces ";
// ). Spróbuj, gdy się skończy.  (after the holder's process number and start)
inline constexpr char kErrBusyEnd[] = "). Spr\xA2" "buj, gdy si\xA9 sko\xE4" "czy.";
// katalog  (PATH, then kErrTreeBusy2)
inline constexpr char kErrTreeBusy[] = "katalog ";
// (katalog PATH) jest w pracy innej naprawy albo cofnięcia (kprnapraw). Spróbuj, gdy się skończy.
inline constexpr char kErrTreeBusy2[] = " jest w pracy innej naprawy albo cofni\xA9" "cia (kprnapraw). Spr\xA2" "buj, gdy si\xA9 sko\xE4" "czy.";
// nie można zablokować  (PATH: reason)
inline constexpr char kErrLock[] = "nie mo\xBEna zablokowa\x86 ";
// za mało miejsca na kopie w  (PATH, then the figures)
inline constexpr char kErrNoRoom[] = "za ma\x88o miejsca na kopie w ";
// : potrzeba  (bytes)
inline constexpr char kErrNoRoomNeeded[] = ": potrzeba ";
//  B, wolne:  (bytes)
inline constexpr char kErrNoRoomFree[] = " B, wolne: ";
//  B. Nic nie zmieniono.
inline constexpr char kErrNoRoomEnd[] = " B. Nic nie zmieniono.";
// nie można ustalić wolnego miejsca w  (PATH: reason)
inline constexpr char kErrSpace[] = "nie mo\xBEna ustali\x86 wolnego miejsca w ";
// katalog kopii  (the backup directory's name follows; the same words as
// where it lies in a tree)
inline constexpr const char* kErrBackup = kErrBackupInTree;
// --- the undo's checks of its journal, its dry run and its paths ---
//   --undo=DZIENNIK --dry-run - pokazuje, co cofnięcie przywróciłoby, a co
inline constexpr char kRepairHelpUndo1[] = "  --undo=DZIENNIK --dry-run - pokazuje, co cofni\xA9" "cie przywr\xA2" "ci\x88oby, a co";
//            pominęło, i nic nie zmienia; ŚCIEŻKA... - tylko pliki w nich
inline constexpr char kRepairHelpUndo2[] = "           pomin\xA9\x88o, i nic nie zmienia; \x97" "CIE\xBDKA... - tylko pliki w nich";
// dziennik 
inline constexpr char kErrJournalRefused[] = "dziennik ";
//  odrzucono: 
inline constexpr char kErrJournalRefused2[] = " odrzucono: ";
//  należy do innego użytkownika niż root i uruchamiający.
inline constexpr char kGuardOwner[] = " nale\xBEy do innego u\xBEytkownika ni\xBE root i uruchamiaj\xA5" "cy.";
//  mogą zmieniać grupa albo inni.
inline constexpr char kGuardWritable[] = " mog\xA5 zmienia\x86 grupa albo inni.";
//  jest dowiązaniem.
inline constexpr char kGuardLink[] = " jest dowi\xA5zaniem.";
//  nie jest dziennikiem naprawy (brak wiersza started).
inline constexpr char kErrNotAJournal[] = " nie jest dziennikiem naprawy (brak wiersza started).";
// wiersz 
inline constexpr char kJournalLineNo[] = "wiersz ";
// : ścieżka spoza naprawianych katalogów.
inline constexpr char kForgedPath[] = ": \x98" "cie\xBEka spoza naprawianych katalog\xA2w.";
// : kopia spoza katalogu naprawy.
inline constexpr char kForgedBackup[] = ": kopia spoza katalogu naprawy.";
// : brak sumy kontrolnej albo rozmiaru kopii.
inline constexpr char kForgedDigest[] = ": brak sumy kontrolnej albo rozmiaru kopii.";
// kopia jest dowiązaniem albo nie jest zwykłym plikiem.
inline constexpr char kUndoBackupUnsafe[] = "kopia jest dowi\xA5zaniem albo nie jest zwyk\x88ym plikiem.";
// plik jest dowiązaniem albo nie jest zwykłym plikiem.
inline constexpr char kUndoNotAFile[] = "plik jest dowi\xA5zaniem albo nie jest zwyk\x88ym plikiem.";
// to nie ten plik, który naprawiono.
inline constexpr char kUndoOtherFile[] = "to nie ten plik, kt\xA2ry naprawiono.";
// Dziennik ma uszkodzone wiersze: trzeba do niego zajrzeć.
inline constexpr char kUndoDamaged[] = "Dziennik ma uszkodzone wiersze: trzeba do niego zajrze\x86.";
// Do przywrócenia: 
inline constexpr char kUndoWould[] = "Do przywr\xA2" "cenia: ";
// Plików do przywrócenia:             
inline constexpr char kFilesToUndo[] = "Plik\xA2w do przywr\xA2" "cenia:             ";
// plik 
inline constexpr char kErrLaterRun[] = "plik ";
//  zmieniła potem nowsza naprawa.
inline constexpr char kErrLaterRun2[] = " zmieni\x88" "a potem nowsza naprawa.";
// Najpierw cofnij ją: kprnapraw --undo=
inline constexpr char kUndoFirst[] = "Najpierw cofnij j\xA5: kprnapraw --undo=";
// Błędy opisano wyżej: trzeba do nich zajrzeć.
inline constexpr char kVerdictErrors[] = "B\x88\xA9" "dy opisano wy\xBE" "ej: trzeba do nich zajrze\x86.";
// ścieżka  (the path as given, then kUndoUnmatched2)
inline constexpr char kUndoUnmatched[] = "\x97" "cie\xBEka ";
//  nie pasuje do żadnego pliku z dziennika: nic spod niej nie przywrócono.
inline constexpr char kUndoUnmatched2[] = " nie pasuje do \xBE" "adnego pliku z dziennika: nic spod niej nie przywr\xA2" "cono.";
// Naprawa zatrzymała się po  (files ended, kProgressOf, files planned, then kUndoRunStopped2)
inline constexpr char kUndoRunStopped[] = "Naprawa zatrzyma\x88" "a si\xA9 po ";
//  plików w planie; pozostałych nie dotknęła.
inline constexpr char kUndoRunStopped2[] = " plik\xA2w w planie; pozosta\x88ych nie dotkn\xA9\x88" "a.";
// katalog blokad  (PATH, then kErrLockPlace2)
inline constexpr char kErrLockPlace[] = "katalog blokad ";
//  nie należy tylko do użytkownika, który uruchomił program (ma być jego katalogiem 0700, nie dowiązaniem): ktoś inny mógłby trzymać blokady napraw.
inline constexpr char kErrLockPlace2[] = " nie nale\xBEy tylko do u\xBEytkownika, kt\xA2ry uruchomi\x88 program (ma by\x86 jego katalogiem 0700, nie dowi\xA5zaniem): kto\x98 inny m\xA2g\x88" "by trzyma\x86 blokady napraw.";
// dziennik odrzucono:   (in --runs, in place of the run's state: the name at fault, then its guard's words)
inline constexpr char kRunsUntrusted[] = "dziennik odrzucono: ";
// Pomijam późniejszy dziennik  (JOURNAL, then kLaterUntrusted2)
inline constexpr char kLaterUntrusted[] = "Pomijam p\xA2\xABniejszy dziennik ";
//  (nie można mu ufać):   (then the name at fault and its guard's words)
inline constexpr char kLaterUntrusted2[] = " (nie mo\xBEna mu ufa\x86): ";
// plik ma też inne nazwy (dowiązania twarde) poza naprawianymi katalogami, a PERSTAM zmieniłby go i pod nimi.
inline constexpr char kRefusedOtherNames[] = "plik ma te\xBE inne nazwy (dowi\xA5zania twarde) poza naprawianymi katalogami, a PERSTAM zmieni\x88" "by go i pod nimi.";
// --- what a killed run left beside a file ---
// Usunięto katalog, który zostawiła przerwana naprawa:  (the path follows)
inline constexpr char kLeftoverRemoved[] = "Usuni\xA9to katalog, kt\xA2ry zostawi\x88" "a przerwana naprawa: ";
// Pozostawiono  (the path, kErrColon and why follow: one of the kLeftover... below, or the system's reason)
inline constexpr char kLeftoverKept[] = "Pozostawiono ";
// nazwa nie jest nazwą katalogu naprawy.
inline constexpr char kLeftoverName[] = "nazwa nie jest nazw\xA5 katalogu naprawy.";
// jest dowiązaniem.
inline constexpr char kLeftoverLink[] = "jest dowi\xA5zaniem.";
// to nie jest katalog.
inline constexpr char kLeftoverNotDirectory[] = "to nie jest katalog.";
// należy do innego użytkownika.
inline constexpr char kLeftoverOwner[] = "nale\xBEy do innego u\xBEytkownika.";
// mogą do niego zaglądać inni.
inline constexpr char kLeftoverOpen[] = "mog\xA5 do niego zagl\xA5" "da\x86 inni.";
// zawiera coś innego niż drugą nazwę pliku księgi.
inline constexpr char kLeftoverContents[] = "zawiera co\x98 innego ni\xBE drug\xA5 nazw\xA9 pliku ksi\xA9gi.";
// zawiera jedyną nazwę pliku księgi.
inline constexpr char kLeftoverOnlyName[] = "zawiera jedyn\xA5 nazw\xA9 pliku ksi\xA9gi.";
// zmienił się w trakcie sprawdzania.
inline constexpr char kLeftoverChanged[] = "zmieni\x88 si\xA9 w trakcie sprawdzania.";
// Cofanie przerwano na żądanie (Ctrl+C); pozostałych plików nie ruszano.
inline constexpr char kUndoInterrupted[] = "Cofanie przerwano na \xBE\xA5" "danie (Ctrl+C); pozosta\x88ych plik\xA2w nie ruszano.";

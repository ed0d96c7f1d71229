// kprdaty: shows the dates of a monthly ledger file and marks those that
// perstam would change, without writing the file; or, with --scan, one row
// for each ledger file of whole directory trees.
#pragma once

// The program's logic after the platform's start: takes the command line
// and runs the view it asks for. Always ends the process.
[[noreturn]] void PreviewMain();

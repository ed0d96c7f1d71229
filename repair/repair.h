// kprnapraw: repairs the mis-stamped months of an office. It finds the
// ledger files a re-stamp by perstam would change, as kprdaty --scan finds
// them, shows the plan and, once it is agreed to, for each file in turn:
// copies it to the backup directory (on the disk and read back), runs the
// real perstam on it in its own directory, checks the result against the
// copy, and puts the copy back when anything is wrong. A journal on the
// disk tells every step; --undo goes by it.
#pragma once

// Ends the process: 0 all repaired (or put back) or nothing to do, 1
// something was left alone and needs a look, 2 a failure stopped the run.
[[noreturn]] void RepairMain();

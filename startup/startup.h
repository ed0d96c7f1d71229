// Runs the shared start-up environment's modules once, in their fixed order,
// before the program's own logic.
#pragma once

void RunStartup();

#pragma once

// The console's test hook: its screen model as it stands, for the console's tests that look at
// it during a statement. The console defines it; no header of the library declares it.

struct Screen;
const Screen& console_screen();

#pragma once

// The console's state for its own tests.

struct Screen;
// The screen model as it stands: for tests that look at it during a statement.
const Screen& console_screen();

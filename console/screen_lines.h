#pragma once

#include "lines.h"
#include "screen.h"

// Draws count lines of lines from index from on into the screen, each as the statements "clear
// to the end of the row; the line's bytes; CR LF" in the current colours, in one step and with
// the same result as drawing them one by one. Every line moves the cursor down at least one row
// and none moves it up, so a line with screen_height newer ones below it can no longer be seen:
// only the last screen_height lines are drawn, and of the older ones only what they leave behind
// is folded in (where they took the cursor while the screen had not scrolled, and their bells).
void screen_write_lines(Screen& screen, const TextLines& lines, int from, int count);

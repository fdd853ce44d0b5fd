#pragma once

#include <cstdint>

// Jumps in what the port plays. A file with a length is placed by the
// library (by its index or its length); one without goes by the share of
// its bytes, at the bytes per picture demultiplexed so far.

// Moves to ms from the file's start, within the file.
bool JumpTo(int64_t ms);

// Moves by ms (back when negative) from where the port plays.
bool JumpBy(int64_t ms);

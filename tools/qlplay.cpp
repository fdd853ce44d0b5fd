// qlplay: plays a recording through libqlplayer.so into a window of the X
// display (or a headless window, or none) and shows the progress on the
// terminal. In stream mode it pushes the file's bytes as a live source would.
// Keys while playing, on the terminal or in the window: space pauses and
// resumes, '.' steps one picture and ',' one back, '[' and ']' jump 10 s
// back and ahead, '+' and '-' change the speed, 's' saves a snapshot, 'q'
// quits. A file is indexed while it plays, which gives its length, frame
// count and exact jumps; a file whose format has no index is placed by the
// share of its bytes.
//
// The command line is read in qlplay_options, the run (open, play, the
// playing loop, the end) is qlplay_run; the keys and where they come from
// (terminal, X window) are qlplay_keys, the jumps qlplay_jump, the progress
// line qlplay_progress, and what the port reports through its callbacks
// qlplay_port.
#include "qlplay_options.h"
#include "qlplay_run.h"

int main(int argc, char** argv) {
    Options options;
    const int status = ParseOptions(argc, argv, options);
    return status == kPlayOn ? Run(options) : status;
}

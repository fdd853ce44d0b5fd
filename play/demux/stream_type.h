#pragma once

// The demultiplexer's stream types: the frame format it recognised in the
// bytes (not the format type of an opened file). 2, 3, 5, 9, 11 and 12 are
// not used.
enum StreamType : int {
    STREAM_NONE = 0,      // not detected yet: every block runs detection
    STREAM_AVI = 1,       // RIFF AVI chunks
    STREAM_FD = 4,        // FD frames
    STREAM_FD_AUDIO = 6,  // only FD audio frames seen so far: detection goes on
    STREAM_PS = 7,        // MPEG-2 program stream
    STREAM_KQAV = 8,      // KQAV frames
    STREAM_ED = 10,       // ED frames
    STREAM_FC = 13,       // FC frames
};

#pragma once

#include <cstddef>
#include <cstdint>

// Picture size from the headers inside a video payload: an H.264 sequence
// parameter set or an MPEG-4 video object layer header. Pure functions over
// the bytes given; none reads past them, and a header that ends early gives
// -1 without writing a size.

// 0 when an H.264 parameter set gave the size; -1 otherwise, also when an
// MPEG-4 layer header gave it (the size is written all the same).
int probe_video_size(const uint8_t* buf, size_t len, int* width, int* height);

// Searches buf for an MPEG-4 visual object sequence or an H.264 parameter set
// and returns the first probe result of 0 or more; -1 for a length below 12,
// a null argument or nothing found.
int probe_video_header(const uint8_t* buf, size_t len, int* width, int* height);

// buf starts at the 00 00 01 of the unit (its header byte at offset 3). 1 with
// the size of a whole frame as shown: both fields of a field-coded stream,
// the cropping rectangle taken off; -1 for a picture-order-count type above 2,
// a value out of range (a rectangle that leaves no picture too) or a unit
// that ends before its cropping fields.
int h264_probe_sps(const uint8_t* buf, size_t len, int* width, int* height);

// buf starts at a start code of the visual object sequence. 0 with the size
// of the first rectangular video object layer; -1 when none is found before a
// VOP or the end.
int mpeg4_probe_vol(const uint8_t* buf, size_t len, int* width, int* height);

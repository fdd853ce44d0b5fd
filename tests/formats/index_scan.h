#pragma once

// One CreateIndex run of an index parser over a file, and what it left.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "file_index_parser.h"

struct IndexScan {
    bool built = false;
    KeyFrameIndex index;
    uint32_t total = 0;
    PackedTime begin = 0, end = 0;
    int64_t dataEnd = 0;
};

// `start` gives the values the parser finds in total, begin and end, so that
// a test sees which it leaves alone.
inline IndexScan RunIndexScan(FileIndexParser& parser, const std::string& path, int64_t dataEnd,
                              uint32_t headOffset = 0, IndexScan start = {}) {
    IndexScan s = std::move(start);
    std::atomic<int64_t> end{dataEnd};
    s.built = parser.CreateIndex(path.c_str(), headOffset, &s.index, &s.total, &s.begin, &s.end, &end);
    s.dataEnd = end.load();
    return s;
}

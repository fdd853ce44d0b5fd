#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "container_format.h"

// The probes of one kind of detection (a file's head or a stream's block),
// grouped by the lead they begin with, so that a scan looks only where a lead
// stands and tests there only the probes that begin with it. Fixed arrays:
// a table kept for the life of the library has no destructor to run while a
// thread of a port may still detect with it.
class ProbeTable {
public:
    using Kind = std::span<const ContainerProbe> ContainerFormat::*;
    static constexpr size_t kMaxGroups = 8;    // leads beyond are not looked for
    static constexpr size_t kMaxEntries = 16;  // probes of a lead beyond are not tested

    struct Entry {
        const ContainerFormat* format;
        const ContainerProbe* probe;
        size_t rank;  // the format's place among those with probes of this kind
    };
    struct Group {
        std::string_view lead;
        Entry entries[kMaxEntries];  // by rank
        size_t count;
        size_t bestRank;  // the rank of the first entry

        std::span<const Entry> Entries() const { return {entries, count}; }
    };

    ProbeTable(std::span<const ContainerFormat* const> formats, Kind kind);
    std::span<const Group> Groups() const { return {m_groups, m_count}; }

private:
    Group m_groups[kMaxGroups] = {};
    size_t m_count = 0;
};

// Walks the places of a buffer where a lead of the table stands, by position
// and for each group apart: a group's next place is found with memchr for
// its lead's last byte. The search goes ahead in stretches that grow, so
// that a lead whose bytes are rare costs no more than the stretch the walk
// has reached. Only places with a whole probe window are given.
class LeadScan {
public:
    LeadScan(const ProbeTable& table, const uint8_t* p, size_t n);

    // The next place and its group; false when none is left.
    bool Next(size_t* pos, size_t* group);
    // The group's places before `from` are passed over.
    void SkipTo(size_t group, size_t from);

private:
    static constexpr size_t kNone = SIZE_MAX;
    static constexpr size_t kFirstStretch = 4096;

    struct Search {
        size_t from = 0;    // no place of the group lies before this one
        size_t at = kNone;  // its next place, once found
    };

    // The first place of the group's lead in [from, limit); kNone for none.
    size_t Find(size_t group, size_t from, size_t limit) const;

    const ProbeTable& m_table;
    const uint8_t* m_p;
    size_t m_n;
    size_t m_count;
    size_t m_limit;  // places before this one have been looked for
    Search m_search[ProbeTable::kMaxGroups];
};

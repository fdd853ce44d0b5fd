/*
 * Groups probes by lead, then walks a buffer from one lead to the next in order of position.
 * ProbeTable's constructor takes the formats in list order, so the entries within a group stand by
 * rank. LeadScan keeps one pending place per group; Next fills the missing ones through Find,
 * gives out the lowest and widens the searched stretch when none is pending.
 */
#include "lead_scan.h"

#include <algorithm>
#include <cstring>

ProbeTable::ProbeTable(std::span<const ContainerFormat* const> formats, Kind kind) {
    size_t rank = 0;
    for (const ContainerFormat* f : formats) {
        if ((f->*kind).empty())
            continue;
        for (const ContainerProbe& probe : f->*kind) {
            Group* g = std::find_if(m_groups, m_groups + m_count, [&](const Group& x) { return x.lead == probe.lead; });
            if (g == m_groups + m_count) {
                if (m_count == kMaxGroups)
                    continue;
                *g = Group{probe.lead, {}, 0, rank};
                ++m_count;
            }
            if (g->count < kMaxEntries)
                g->entries[g->count++] = {f, &probe, rank};
        }
        // Formats without probes of this kind take no rank, so the first one that has them gets 0.
        ++rank;
    }
}

LeadScan::LeadScan(const ProbeTable& table, const uint8_t* p, size_t n)
    : m_table(table), m_p(p), m_n(n), m_count(table.Groups().size()), m_limit(0) {}

size_t LeadScan::Find(size_t group, size_t from, size_t limit) const {
    const std::string_view lead = m_table.Groups()[group].lead;
    if (lead.empty())
        return kNone;
    const size_t last = lead.size() - 1;
    const uint8_t anchor = static_cast<uint8_t>(lead.back());
    // The last byte of a lead that starts in [from, limit), then the bytes
    // before it.
    const size_t end = std::min(m_n, limit + last);
    // With a 4-byte lead and limit 4096, last is 3 and end at most 4099, so a lead starting at
    // 4095 is still found across the limit.
    for (size_t i = from + last; i < end;) {
        const void* hit = std::memchr(m_p + i, anchor, end - i);
        if (!hit)
            return kNone;
        const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - m_p) - last;
        if (std::memcmp(m_p + at, lead.data(), last) == 0)
            return at;
        i = at + last + 1;
    }
    return kNone;
}

bool LeadScan::Next(size_t* pos, size_t* group) {
    for (;;) {
        size_t best = kNone, which = 0;
        for (size_t g = 0; g < m_count; ++g) {
            Search& s = m_search[g];
            if (s.at == kNone && s.from < m_limit) {
                s.at = Find(g, s.from, m_limit);
                s.from = s.at == kNone ? m_limit : s.at;
            }
            // Strict comparison: at equal places the lower group goes first, and the other stays
            // pending for the next call.
            if (s.at < best) {
                best = s.at;
                which = g;
            }
        }
        if (best != kNone) {
            if (m_n - best < kProbeWindow)
                return false;  // places only move on, so no later one has a window either
            *pos = best;
            *group = which;
            m_search[which] = {best + 1, kNone};
            return true;
        }
        if (m_limit >= m_n)
            return false;
        m_limit = m_limit == 0 ? std::min(m_n, kFirstStretch) : std::min(m_n, m_limit * 2);
    }
}

void LeadScan::SkipTo(size_t group, size_t from) {
    if (group >= m_count)
        return;
    Search& s = m_search[group];
    // A pending place at or past from is kept; otherwise the group restarts there, and its search
    // never moves back.
    if (s.at != kNone ? s.at < from : s.from < from)
        s = {from, kNone};
}

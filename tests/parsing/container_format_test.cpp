// The registry of container formats: each format answers to its own two
// numbers, and every file format type gets an index parser.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "container_format.h"
#include "format_list.h"
#include "format_type.h"
#include "lead_scan.h"
#include "stream_type.h"

TEST(ContainerFormats, EachFormatAnswersToItsOwnNumbersOnly) {
    std::set<std::string> names;
    for (const ContainerFormat* f : ContainerFormats()) {
        SCOPED_TRACE(f->name);
        // insert gives false in second for a name already in the set, so two formats sharing a
        // name fail here.
        EXPECT_TRUE(names.insert(f->name).second);
        // A format may have only one of the two numbers, so its probes are required just for the
        // number it has.
        if (f->fileFormat != FORMAT_UNKNOWN) {
            EXPECT_EQ(FormatOfFile(ContainerFormats(), f->fileFormat), f);
            EXPECT_FALSE(f->fileProbes.empty());
        }
        if (f->streamType != STREAM_NONE) {
            EXPECT_EQ(FormatOfStream(ContainerFormats(), f->streamType), f);
            EXPECT_FALSE(f->streamProbes.empty());
        }
        for (const ContainerProbe& p : f->fileProbes)
            EXPECT_TRUE(p.lead.size() >= 1 && p.lead.size() <= kProbeWindow && p.test);
        for (const ContainerProbe& p : f->streamProbes) {
            EXPECT_TRUE(p.lead.size() >= 1 && p.lead.size() <= kProbeWindow && p.test);
            EXPECT_EQ(p.role, ContainerProbe::Role::kDecides);  // streams rank their codes instead
        }
    }
    // A format without a file or stream number holds one of these values, so a lookup that merely
    // compared fields could return it instead of null.
    EXPECT_EQ(FormatOfFile(ContainerFormats(), FORMAT_UNKNOWN), nullptr);
    EXPECT_EQ(FormatOfStream(ContainerFormats(), STREAM_NONE), nullptr);
}

TEST(ContainerFormats, EveryFileFormatGetsAnIndexParser) {
    // The range ends at kFormatTypeCount, so a type added below it without an index parser fails
    // here, with its number in the trace.
    for (uint32_t type = FORMAT_FD; type < kFormatTypeCount; ++type) {
        SCOPED_TRACE(type);
        EXPECT_NE(MakeIndexParser(ContainerFormats(), type), nullptr);
    }
}

// Detection's tables have room for every probe the formats bring.
TEST(ContainerFormats, EveryProbeIsInItsDetectionTable) {
    for (ProbeTable::Kind kind : {&ContainerFormat::fileProbes, &ContainerFormat::streamProbes}) {
        // The same count runs once for file probes and once for stream probes; a probe the table
        // dropped would leave inTable below probes.
        size_t probes = 0, inTable = 0;
        for (const ContainerFormat* f : ContainerFormats())
            probes += (f->*kind).size();
        const ProbeTable table(ContainerFormats(), kind);
        for (const ProbeTable::Group& g : table.Groups())
            inTable += g.Entries().size();
        EXPECT_EQ(inTable, probes);
    }
}

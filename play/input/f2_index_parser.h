#pragma once

#include "input/asf_index_parser.h"

// Index parser of F2 files. It indexes nothing yet, like the ASF parser.
class F2IndexParser : public AsfIndexParser {};

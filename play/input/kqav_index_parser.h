#pragma once

#include "input/asf_index_parser.h"

// Index parser of KQAV files. It indexes nothing yet, like the ASF parser.
class KQAVIndexParser : public AsfIndexParser {};

#pragma once

#include "input/asf_index_parser.h"

// Index parser of AVI files. It indexes nothing yet, like the ASF parser.
class AviIndexParser : public AsfIndexParser {};

#pragma once

#include "input/asf_index_parser.h"

// Index parser of FC files. It indexes nothing yet, like the ASF parser.
class FcIndexParser : public AsfIndexParser {};

#pragma once

#include "input/asf_index_parser.h"

// Index parser of FD files. It indexes nothing yet, like the ASF parser.
class FdIndexParser : public AsfIndexParser {};

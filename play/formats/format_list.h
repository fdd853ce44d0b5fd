#pragma once

#include "container_format.h"

// The library's container formats, in detection priority order: the list
// that the objects which detect, demultiplex or index are handed when they
// are made.
FormatList ContainerFormats();

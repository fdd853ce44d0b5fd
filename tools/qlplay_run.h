#pragma once

#include "qlplay_options.h"

// Plays o.file as o says, from opening it to saying how playing ended: the
// status qlplay exits with.
int Run(const Options& o);

#pragma once

#include <functional>

// Runs a step in a forked child (for limits that must not reach the test
// process, such as a file-size limit) and gives back the code the step
// returned, through a pipe: the child's exit status can be changed by a
// sanitizer that reports on the test process's other threads at exit (a
// thread the library had not joined yet when the fork copied it), which
// says nothing about the step. -1 when the child ended without a code.
int ChildResult(const std::function<int()>& step);

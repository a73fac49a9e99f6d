#pragma once
// Where a test program keeps files for a reader of a failed run (see
// PrivateRuntime.cpp): with TARVO_TEST_KEEP set, the folder `what` of this
// program's kept files, made; they stay when the program does not pass and
// go when it passes. Empty when nothing is kept.

#include <filesystem>

namespace tarvo::testsupport {

std::filesystem::path KeptFilesFolder(const char* what);

}  // namespace tarvo::testsupport

#pragma once
// The parts of spandsp this layer uses, for its sources only.

extern "C" {
#include <spandsp.h>
}

// The words velmor-check uses for the faults of store/check.h and for the
// outcome of a repair: German, CP437 (converted at output).
#pragma once

#include <string>

#include "store/check.h"

// One sentence a user understands, for each kind of fault.
const char* faultSentence(CheckFaultKind kind);
// The sentence for one fault: more precise where the checker's detail tells
// more (a free list that loops, counts out of step), else as for its kind.
const char* faultSentence(const CheckFault& fault);
// Where a fault lies, behind the base name: ".dt", ".nx1, Knoten 17",
// ".nx0, Datensatz 5", ".dt, Satz 9".
std::string faultLocation(const CheckFault& fault);

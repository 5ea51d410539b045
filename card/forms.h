// The card's resources: the templates of the address card and its dialogs,
// its menu and its string table (the default field labels), handed to the
// window system before a form is created.
#pragma once

#include "ui/resource.h"

namespace card {

// Every template, menu and string of the card (constant data).
const ui::ProgramResources& resources();

// Hands them to the window system: call before the first form or string.
void useCardResources();

}  // namespace card
